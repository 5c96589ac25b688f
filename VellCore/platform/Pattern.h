#pragma once

#include <QRegularExpression>
#include <QString>

// Every fixed pattern of the system is compiled the same way: Unicode-aware classes, optimised
// up front rather than on first match. `extra` adds options such as multi-line anchors.
inline QRegularExpression compilePattern(const QString &pattern, QRegularExpression::PatternOptions extra = {})
{
    QRegularExpression rx(pattern, QRegularExpression::UseUnicodePropertiesOption | extra);
    rx.optimize();
    return rx;
}
