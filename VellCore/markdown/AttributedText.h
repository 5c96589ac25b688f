#pragma once

#include <QList>
#include <QString>
#include <QTextLayout>
#include <QTextOption>

// A short styled text (a table cell): its characters, format runs that QTextLayout takes as they are,
// and the paragraph options (alignment, wrapping) to lay it out with.
struct AttributedText
{
    QString text;
    QList<QTextLayout::FormatRange> formats;
    QTextOption option;

    // The format at one position (the default format outside every run).
    QTextCharFormat formatAt(qsizetype position) const;
    // The laid-out size: one unwrapped line when width is negative, else wrapped to that width.
    QSizeF measure(qreal width = -1) const;
};
