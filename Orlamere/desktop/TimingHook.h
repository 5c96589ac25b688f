#pragma once

class QEvent;
class QObject;

// The timing log's watch over the application's input: every key press and left click becomes
// the latest interaction, and a click is written with where it landed and which windows were
// involved. Windows are named by their kind ("main", "note", "settings"…), never by their title,
// which can be a note's title.
class TimingHook
{
public:
    // Installs the hook once; only when the timing log is on.
    static void install();
    static bool isInstalled();
    // What the hook does with one event delivered to `target`; never swallows or changes it.
    static void trace(QObject *target, QEvent *event);
};
