#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <optional>

// Watches how soon the main thread answers. A watcher thread asks the main thread's event loop for
// a turn at a steady pace; when a turn doesn't come within the bound, the main thread is made to
// write down where it is (a signal whose handler takes its stack), and the stall is reported once
// the turn came. Time the main thread was ready to run but had no processor is not counted: a
// machine busy with other work slows everything alike, and that is not the window waiting.
//
// The tests of the window run under it (a stall fails the test), and a developer's run of the
// application does when TOBU_STALL_WATCH names the bound in milliseconds.
class StallWatch
{
public:
    struct Stall
    {
        qint64 ms = 0; // how long the main thread gave no turn, not counting time it waited for a processor
        bool ended = false; // false: it is still going on
        QString stack; // the main thread's stack once the bound had passed, innermost first
        // What the thread did meanwhile, where the system tells: the time it ran, and the pages of
        // its program or files it had to wait for the disk to read (-1: not known).
        qint64 ranMs = -1;
        qint64 pagesRead = -1;
    };
    using Report = std::function<void(const Stall &)>;

    // Watches the thread that calls it, which must be the application's main thread; `report` runs
    // on the watcher thread for each stall once it ended. False when it can't watch here (no
    // application, or a watch already runs).
    static bool start(std::chrono::milliseconds bound, Report report);
    static void stop();
    static bool running();
    // Starts a watch that writes its reports to the console when TOBU_STALL_WATCH holds a bound;
    // it measures once armed.
    static void startFromEnvironment();

    // Measuring only between these: what the main thread does outside (a test program between
    // its tests) is nobody's wait. disarm() returns once every stall of the armed time was
    // reported.
    static void arm();
    static void disarm();
    // The stall going on now, once its bound passed.
    static std::optional<Stall> current();

    // While one lives, the main thread's time is not watched: for a test's own deliberate long
    // work on the main thread (making a large library before the window opens on it), never for
    // the code under test.
    class Excused
    {
    public:
        Excused();
        ~Excused();
        Excused(const Excused &) = delete;
        Excused &operator=(const Excused &) = delete;
    };

    // Counts only the time the main thread spends inside one delivery of an event (its outermost
    // one, as QApplication::notify() is entered and left), told by Delivery. In the application
    // nearly all of the main thread's time is in a delivery, so this is the same watch; a test's
    // own body, which runs between deliveries and turns the event loop when it chooses, is not the
    // window's time. Set before start().
    static void countDeliveriesOnly(bool only = true);
    // Lives for one delivery of an event on the main thread (made by the program's notify()).
    class Delivery
    {
    public:
        Delivery();
        ~Delivery();
        Delivery(const Delivery &) = delete;
        Delivery &operator=(const Delivery &) = delete;
    };

    // One report as a text for a console or a test's failure.
    static QString describe(const Stall &stall, std::chrono::milliseconds bound);
    // Whether the stack (as describe() writes it) was caught waiting for the disk in a write of a
    // file or a database: its flush, the rename that commits it, the look at what was written, or
    // the note store's wait for its writer's queue to have a write on disk.
    static bool flushesToDisk(const QString &stack);
};
