#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>
#include <optional>

// Links between notes by title: "vell-note:" and the percent-encoded title.
class NoteLink
{
public:
    static inline const QString scheme = QStringLiteral("vell-note");

    static std::optional<QUrl> url(const QString &title);
    // The title named by a note link given as a QUrl or a QString; none for anything else.
    static std::optional<QString> title(const QVariant &value);
    static std::optional<QString> title(const QString &text);
    // Titles and link targets compare by this: blanks and tabs trimmed, lower case.
    static QString key(const QString &title);
};

// Posted (as a QString title) when the user follows a note link; the main window opens the note.
inline const QString vellOpenNoteTitled = QStringLiteral("vellOpenNoteTitled");
