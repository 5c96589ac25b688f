#pragma once

#include <QString>
#include <QTextDocument>
#include <memory>

// A note as styled text for printing and rich-text copies: the fragment with glyph check boxes in
// the print page, read as HTML. Pictures stored beside the note are found from `folder`.
std::unique_ptr<QTextDocument> richText(const QString &markdown, const QString &title, const QString &folder = {});
