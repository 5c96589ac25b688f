#pragma once

#include <QElapsedTimer>
#include <QString>

#include "platform/TimingFile.h"

// Times one step of the editor for the timing file: "  <label>: 1.2 ms" when the scope ends. With
// the timing file off nothing is measured or formatted.
class EditorTiming
{
public:
    explicit EditorTiming(const char *label) : m_label(label)
    {
        if (TimingFile::isEnabled())
            m_timer.start();
    }
    EditorTiming(const EditorTiming &) = delete;
    EditorTiming &operator=(const EditorTiming &) = delete;
    ~EditorTiming()
    {
        if (!m_timer.isValid())
            return;
        const QString label = m_chars >= 0 ? QString::fromLatin1(m_label).arg(m_chars) : QString::fromLatin1(m_label);
        TimingFile::append(QStringLiteral("  ") + label + QStringLiteral(": ")
                           + QString::number(m_timer.nsecsElapsed() / 1e6, 'f', 1) + QStringLiteral(" ms"));
    }
    // For labels with a "%1" that takes the text's length.
    void setLength(qsizetype chars) { m_chars = chars; }

private:
    const char *m_label;
    qsizetype m_chars = -1;
    QElapsedTimer m_timer;
};
