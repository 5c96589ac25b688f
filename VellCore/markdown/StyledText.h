#pragma once

#include "markdown/Ranges.h"

#include <QString>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <map>

// A text with attributes on character ranges, the way the highlighter hands styling to the editor:
// character formats per run and the paragraph style as an attribute of characters (a paragraph
// takes the style of its first character). Positions are UTF-16.
class StyledText
{
public:
    struct Attributes
    {
        QTextCharFormat format;
        QTextBlockFormat paragraph;
        // Attributes nobody has set since the characters arrived; never equal to anything.
        bool unknown = false;

        bool operator==(const Attributes &o) const
        {
            return !unknown && !o.unknown && format == o.format && paragraph == o.paragraph;
        }
    };

    explicit StyledText(QString text = {});

    const QString &text() const { return m_text; }
    qsizetype length() const { return m_text.size(); }

    // Replaces the characters of a range; the new characters carry unknown attributes.
    void replace(qsizetype position, qsizetype removed, const QString &added);
    void setText(const QString &text);

    // Every character gets exactly these attributes.
    void setAll(const Attributes &attributes);
    // The range's attributes are replaced as a whole.
    void set(TextRange range, const Attributes &attributes);
    // Changes the attributes of every run inside the range.
    template<class F>
    void modify(TextRange range, F &&change)
    {
        if (range.length <= 0)
            return;
        split(range.location);
        split(range.end());
        for (auto it = m_runs.find(range.location); it != m_runs.end() && it->first < range.end(); ++it)
            change(it->second);
    }
    void setFormat(TextRange range, const std::function<void(QTextCharFormat &)> &change)
    {
        modify(range, [&](Attributes &a) { change(a.format); });
    }
    void setParagraph(TextRange range, const QTextBlockFormat &paragraph)
    {
        modify(range, [&](Attributes &a) { a.paragraph = paragraph; });
    }

    Attributes at(qsizetype position) const;
    // Runs as (start, attributes), in order; each run lasts until the next one starts.
    const std::map<qsizetype, Attributes> &runs() const { return m_runs; }
    // Joins neighbouring runs with equal attributes.
    void coalesce();

private:
    void split(qsizetype position);

    QString m_text;
    std::map<qsizetype, Attributes> m_runs;
};
