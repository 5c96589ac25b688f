#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <ostream>

// Readable failure messages for Qt texts.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList &l, std::ostream *os)
{
    *os << '[' << l.join(", ").toStdString() << ']';
}

namespace VellTest {

// The private home folder of the running test (also XDG_* roots below it: data, config, cache,
// runtime). Each test gets a new one, with the user's settings read from there.
QString homeRoot();

// Before each test, once its home is made: gives the test a fresh start of a part that lives for
// the whole process (a shared object, a process-wide switch). Registered by that part's support.
void beforeEachTest(const std::function<void()> &reset);

// For a test of what a process does only once (loads a plug-in, reads a variable or binds to a bus
// at first use): unless it is the only test this process runs (as under CTest), the test is run
// again alone in a new process of the same program, its result is taken for this one, and true is
// returned (the caller returns at once). Usage: if (VellTest::rerunAlone()) return;
bool rerunAlone();

// For a test of what only a real display shows (what a window's pixels hold once the window system
// has them): unless the process already runs on one, the test is run again alone in a new process of
// the same program on a private X display (Xvfb), its result is taken for this one, and true is
// returned (the caller returns at once). Usage: if (VellTest::rerunOnScreen()) return;
bool rerunOnScreen();

// Spins the event loop until the predicate holds or the time runs out; returns the predicate's last value.
bool waitFor(const std::function<bool()> &predicate, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Spins the event loop for the given time.
void spin(std::chrono::milliseconds duration);

// Writes a file (creating folders), failing the test when it can't.
void writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);

// A folder of cases where a text goes in and a text comes out: every NAME.`input` file of `folder`
// is read, `produce` makes its output, and that must equal the file NAME.`output`. With
// VELL_UPDATE_FIXTURES set in the environment the outputs are written instead (after a change
// made on purpose; the diff shows what changed). Each failure names its case.
void checkFixtures(const QString &folder, const QString &input, const QString &output,
                   const std::function<QString(const QString &)> &produce);

// A text in double quotes with its backslashes, line feeds and tabs escaped, as fixtures show texts.
QString quoted(QStringView text);

// While it lives, the process's file size limit stands at `bytes`: a write past it fails as on a
// full disk (for every user, root too), with the signal that would end the process ignored.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(quint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    quint64 m_before = 0;
    void (*m_handler)(int) = nullptr;
};

// A picture encoded as HEIC (HEVC) or AVIF (AV1), which Qt can't write.
QByteArray heifPicture(bool avif, int width, int height);

} // namespace VellTest
