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

    // The user interaction that timings are measured from ("key 36", "click", "fast new"); written
    // only while the log is on.
    static void setLatestInteraction(const QString &label);
    static QString latestInteraction();
    static double millisecondsSinceInteraction();
    // Writes what the latest interaction did once its effect is drawn, and again once the main
    // thread is idle: "<label> → <what>: +1.2 ms, drawn +3.4 ms" and "<label> → <what>: idle +5.6 ms".
    static void markInteraction(const QString &what);
};
