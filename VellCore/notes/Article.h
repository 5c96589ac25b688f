#pragma once

#include <QString>
#include <QUrl>
#include <optional>

class Note;

// Clipped articles: whether a note is one, whether the reader can show it, how an article's text
// splits into its header and body, and how long it takes to read.
class Article
{
public:
    struct Parts
    {
        QString title;
        std::optional<QString> site;
        std::optional<QUrl> url;
        std::optional<QString> byline;
        QString body;
        bool operator==(const Parts &) const = default;
    };

    static constexpr int wordsPerMinute = 230;

    // Filed under "Reading" (the first folder of its path) or tagged "article".
    static bool isArticle(const Note &note);
    static bool canRead(const Note &note);
    // Takes from the top of any Markdown text only the header pieces it recognises (a "# " title,
    // the source link line, the "Saved … #article" line, the rule); the rest is the body.
    static Parts parts(const QString &text, const QString &title);
    // Minutes of reading, at least 1.
    static int minutes(const QString &text);
};
