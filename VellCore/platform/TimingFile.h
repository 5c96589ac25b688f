#pragma once

#include <QString>

// Appends lines to the file named by VELL_TIMING_FILE (read once per process), creating it
// readable by its owner only. Does nothing when the variable is unset or the file can't be opened.
class TimingFile
{
public:
    static void append(const QString &line);
    static bool isEnabled();
    static QString path();
};
