#pragma once

#include <QString>

// The developer's timing log: lines appended to the file named by VELL_TIMING_FILE (read once per
// process), created readable by its owner only. With the variable unset nothing is recorded and
// every entry point returns after one test; an empty value counts as on but reaches no file.
// Lines carry timings and labels, never note text.
class TimingFile
{
public:
    static void append(const QString &line);
    static bool isEnabled();
    static QString path();

    // The user interaction that timings are measured from: a label ("key 36", "click",
    // "ctrl-tab") and when it happened, in seconds since the epoch. Main thread only.
    struct Interaction
    {
        QString label;
        double at = 0;
    };
    static Interaction latestInteraction();
    static void recordInteraction(const QString &label);
    static void recordInteraction(const QString &label, double at);

    // Marks what the latest interaction did. Two lines follow: "<label> → <what>: +A ms, drawn +B ms"
    // once the changes made now are painted, and "<label> → <what>: idle +C ms" once the main
    // thread has run what it had queued. Main thread only.
    static void markInteraction(const QString &what);

    static double secondsNow();
};
