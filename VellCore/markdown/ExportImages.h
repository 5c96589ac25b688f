#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <utility>

#include "platform/TextRange.h"

// The pictures a note shows from files of its library, for a copy of the note that leaves the
// library: a page that carries them inside, or a Markdown file with copies beside it. The
// addresses come from the note's text, so each is followed only to a regular file inside the
// library, as the file system sees it (links followed); any other address stays as written.
// Any thread.
class ExportImages
{
public:
    ExportImages() = delete;

    struct Picture
    {
        TextRange address; // of the address in the text, without angle brackets
        QString file; // the picture's file, links resolved
    };

    // The pictures outside code whose address names a file inside `root`, in text order. The
    // library's root, and the note's file, may be virtual paths of the synced library.
    static QList<Picture> find(const QString &text, const QString &noteFile, const QString &root);
    // The text with each range replaced by its text; the ranges are in text order and apart.
    static QString replaced(const QString &text, const QList<std::pair<TextRange, QString>> &replacements);
    // The picture as a data address a page may show: its bytes, or a common web form of them; nothing
    // when the file can't be read or isn't such a picture (SVG among them: it can carry script).
    static std::optional<QString> dataAddress(const QString &file);
    // The text with every picture `find` gives that `dataAddress` can carry written as a data address.
    static QString embedded(const QString &text, const QString &noteFile, const QString &root);
};
