#include "StallWatched.h"

#include <QMutexLocker>

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QList>
#include <QMutex>
#include <QTextLayout>
#include <chrono>
#include <cstdio>

#include "platform/IcuPattern.h"
#include "platform/StallWatch.h"

namespace {

bool &optedIn()
{
    static bool on = false;
    return on;
}

// Whether a stall fails its test. One caught waiting for the disk in a write is shown and not
// counted: the note store saves, and the settings and the databases write, on the main thread,
// and the flush takes as long as the disk makes it (on a disk that other work keeps busy,
// seconds). That stall is named and left, the saves' home being the store's design.
bool counted(const StallWatch::Stall &stall, std::chrono::milliseconds bound)
{
    if (!StallWatch::flushesToDisk(stall.stack))
        return true;
    std::fprintf(stderr, "%s\n(not counted: the main thread waited for the disk in a write)\n",
                 qPrintable(StallWatch::describe(stall, bound)));
    return false;
}

class StallListener final : public testing::EmptyTestEventListener
{
public:
    explicit StallListener(std::chrono::milliseconds bound) : m_bound(bound) { }

    bool start()
    {
        return StallWatch::start(m_bound, [this](const StallWatch::Stall &stall) {
            QMutexLocker locker(&m_lock);
            m_stalls.append(stall);
        });
    }

    void OnTestStart(const testing::TestInfo &) override
    {
        {
            QMutexLocker locker(&m_lock);
            m_stalls.clear();
        }
        StallWatch::arm();
    }

    // Runs before the result is printed (listeners hear of a test's end in the reverse order of
    // its start, and this one is added last), so a stall fails the test it happened in.
    void OnTestEnd(const testing::TestInfo &) override
    {
        StallWatch::disarm();
        QList<StallWatch::Stall> stalls;
        {
            QMutexLocker locker(&m_lock);
            stalls.swap(m_stalls);
        }
        for (const StallWatch::Stall &stall : std::as_const(stalls)) {
            if (counted(stall, m_bound))
                ADD_FAILURE() << StallWatch::describe(stall, m_bound).toStdString();
        }
    }

private:
    const std::chrono::milliseconds m_bound;
    QMutex m_lock;
    QList<StallWatch::Stall> m_stalls;
};

} // namespace

namespace VellTest {

bool watchStalls()
{
    optedIn() = true;
    return true;
}

testing::TestEventListener *stallWatch()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Under the sanitizers every step takes several times as long: the bound is the release
    // build's, and what it holds is timed there.
    return nullptr;
#else
    if (!optedIn())
        return nullptr;
    bool set = false;
    const int ms = qEnvironmentVariableIntValue("TOBU_STALL_WATCH", &set);
    if (set && ms <= 0)
        return nullptr;
    // What the application does once per process before its window is up (the font database
    // and the regular-expression engine's tables are read at its first use): whichever test came
    // first would be charged with the start of the process.
    (void)QFontDatabase::families();
    // Each face the window draws in is matched by fontconfig and shaped at its first use: the
    // application does it while its window is made, before it watches.
    for (const char *family : {"", "Lato", "Noto Serif", "Quicksand", "DejaVu Sans Mono"}) {
        for (const QFont::Weight weight : {QFont::Normal, QFont::Medium, QFont::DemiBold, QFont::Bold}) {
            for (const bool italic : {false, true}) {
                QFont face(QString::fromLatin1(family));
                face.setPixelSize(14);
                face.setWeight(weight);
                face.setItalic(italic);
                QTextLayout line(QString::fromUtf8("Warm 1 \u00bd \u201cquoted\u201d \u2713 \u2014 caf\u00e9"), face);
                line.beginLayout();
                (void)line.createLine();
                line.endLayout();
                (void)QFontMetricsF(face).leading();
            }
        }
    }
    const IcuPattern warm(u"\\b\\p{L}+\\s*$");
    (void)warm.isValid();
    // A test's body runs between the window's events, turning the loop when it chooses: only the
    // time inside an event is the window's.
    StallWatch::countDeliveriesOnly();
    auto *listener = new StallListener(std::chrono::milliseconds(set ? ms : 250));
    if (!listener->start()) {
        delete listener;
        return nullptr;
    }
    return listener;
#endif
}

NoStalls::NoStalls()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Under the sanitizers every step takes several times as long: the bound is the release
    // build's, and what it holds is timed there.
    return;
#endif
    // A program watched as a whole watches this test already.
    if (StallWatch::running())
        return;
    const std::chrono::milliseconds bound(250);
    m_watching = StallWatch::start(bound, [this, bound](const StallWatch::Stall &stall) {
        if (!counted(stall, bound))
            return;
        QMutexLocker locker(&m_lock);
        m_stalls << StallWatch::describe(stall, bound);
    });
    if (m_watching)
        StallWatch::arm();
}

NoStalls::~NoStalls()
{
    if (!m_watching)
        return;
    StallWatch::disarm();
    StallWatch::stop();
    QMutexLocker locker(&m_lock);
    EXPECT_TRUE(m_stalls.isEmpty()) << m_stalls.join(u'\n').toStdString();
}

} // namespace VellTest
