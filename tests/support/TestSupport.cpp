/*
 * Gives each test a process state of its own, and holds the helpers tests use for waiting, files,
 * fixtures and pictures. keepStartingEnvironment takes a copy of the environment; at each test
 * start the FreshStarts listener goes back to that copy, makes a new home, reloads the settings
 * and runs the registered resets. The copy must be taken before the first test starts, since the
 * listener unsets every variable the copy lacks. rerunAlone starts its child process from the same
 * copy.
 */
#include "TestSupport.h"
#include "FreshStart.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/StallWatch.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWidget>
#include <csignal>
#include <gtest/gtest.h>
#include <libheif/heif.h>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace VellTest {

// Path of the newest home. It is empty until enterNewHome first succeeds, and a failed attempt
// leaves the previous path in place.
static QString g_root;

// The list is built at its first use, so a reset can be registered even while the globals of other
// files are still being set up.
static std::vector<std::function<void()>> &resets()
{
    static std::vector<std::function<void()>> list;
    return list;
}

// The environment the process started with (after the test main's own changes).
static QProcessEnvironment &startingEnvironment()
{
    static QProcessEnvironment environment;
    return environment;
}

// Owns the home folders: a QTemporaryDir deletes its folder when it is destroyed, so each home
// stays on disk while its object is in this list.
static std::vector<std::unique_ptr<QTemporaryDir>> &homes()
{
    static std::vector<std::unique_ptr<QTemporaryDir>> list;
    return list;
}

// The limit and the signal handler belong to the whole process, so nested limits must end in the
// reverse order of their making. The signal is ignored before the limit drops, and the destructor
// raises the limit before it puts the handler back, so no write meets the low limit with the
// signal active.
FileSizeLimit::FileSizeLimit(quint64 bytes)
{
    struct rlimit limit;
    ::getrlimit(RLIMIT_FSIZE, &limit);
    m_before = limit.rlim_cur;
    m_handler = ::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit changes. The hard limit stays, because a process without privileges may
    // raise its soft limit again only up to the hard one.
    limit.rlim_cur = rlim_t(bytes);
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    struct rlimit limit;
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = rlim_t(m_before);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, m_handler);
}

QString homeRoot()
{
    return g_root;
}

void beforeEachTest(const std::function<void()> &reset)
{
    resets().push_back(reset);
}

QString enterNewHome()
{
    // Each home is a folder of its own in the temporary folder, not one inside another: a test may
    // open its home to another user, who could not pass through a private folder above it.
    auto home = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/vell-test-XXXXXX");
    // On failure nothing has changed yet: the variables and g_root still name the previous home,
    // and the empty result tells the caller.
    if (!home->isValid())
        return {};
    const QString root = home->path();
    homes().push_back(std::move(home));
    for (const char *sub : {"data", "config", "cache", "runtime"})
        QDir(root).mkpath(sub);
    // The XDG rules ask for a runtime folder that only its owner can enter, and programs may
    // refuse one that is more open.
    QFile::setPermissions(root + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", root.toUtf8());
    qputenv("XDG_DATA_HOME", (root + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + "/config").toUtf8());
    qputenv("XDG_CACHE_HOME", (root + "/cache").toUtf8());
    qputenv("XDG_RUNTIME_DIR", (root + "/runtime").toUtf8());
    g_root = root;
    return root;
}

void keepStartingEnvironment()
{
    startingEnvironment() = QProcessEnvironment::systemEnvironment();
}

void removeHomes()
{
    // Deletes the folders with their objects. HOME, the XDG variables and g_root go on naming the
    // last home, so nothing should use it after this.
    homes().clear();
}

namespace {

// Takes any mouse button release that a test left held: Qt Test's double click on a widget never
// lets its button go, and a view that sees a button held reads typing as part of a drag.
class ReleaseTarget : public QWidget
{
protected:
    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }
};

void releaseMouseButtons()
{
    // A held button may be known to the application or only to Qt Test's own record, so both are
    // asked.
    const Qt::MouseButtons held = QGuiApplication::mouseButtons() | QTestPrivate::qtestMouseButtons;
    if (held == Qt::NoButton)
        return;
    // The release needs a widget to go to. This one accepts it and lives only for this call, so no
    // widget of a test has to take the event.
    ReleaseTarget target;
    for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        if (held & button)
            QTest::mouseRelease(&target, button);
    }
}

// Each test starts as a new start of the program would: the environment the process started
// with, a new home, the user's settings read from there, the real clock, no mouse button held, and
// each part's own fresh start.
class FreshStarts : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo &) override
    {
        const QProcessEnvironment now = QProcessEnvironment::systemEnvironment();
        const QProcessEnvironment &start = startingEnvironment();
        // Goes through a snapshot of the names, so unsetting variables doesn't disturb the loop.
        for (const QString &name : now.keys()) {
            if (!start.contains(name))
                qunsetenv(name.toLocal8Bit().constData());
        }
        // Puts back what changed, such as HOME, which enterNewHome set for the test before.
        for (const QString &name : start.keys()) {
            if (now.value(name) != start.value(name))
                qputenv(name.toLocal8Bit().constData(), start.value(name).toLocal8Bit());
        }
        // Must come after the restore above, which would undo the new home's variables, and before
        // the settings and the resets, which are to find the new home in place.
        if (enterNewHome().isEmpty())
            qFatal("no private home folder could be made for the test");
        Defaults::standard().reload(Defaults::standardPath());
        Clock::reset();
        releaseMouseButtons();
        // The resets run last and in the order they were registered, so they can count on the
        // home, the settings and the clock being new.
        for (const auto &reset : resets())
            reset();
    }
};

} // namespace

::testing::TestEventListener *freshStarts()
{
    // Google Test's listener list takes ownership of what is appended to it, hence the plain
    // pointer.
    return new FreshStarts;
}

namespace {

// Runs the named test alone in a new process of this program and takes its result for the running one.
void runAlone(const QString &name)
{
    // The test runs, watched, in the other process; this one only waits for it.
    const StallWatch::Excused waiting;
    QProcess alone;
    // The child gets the environment as it was kept, not the variables of the home this test runs
    // in.
    alone.setProcessEnvironment(startingEnvironment());
    alone.setProcessChannelMode(QProcess::MergedChannels);
    alone.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=" + name});
    // Waits up to ten minutes, given to QProcess as 600000 milliseconds.
    const bool finished = alone.waitForFinished(int(std::chrono::milliseconds(std::chrono::minutes(10)).count()));
    if (!finished)
        alone.kill();
    // After a kill this waits for the process to be gone, so that its remaining output can be
    // read. It returns at once when the process had already finished.
    alone.waitForFinished();
    const std::string output = QString::fromLocal8Bit(alone.readAll()).toStdString();
    const bool ended = finished && alone.exitStatus() == QProcess::NormalExit && alone.exitCode() == 0;
    // A skipped test also ends with exit code 0, so this is asked before the check for a pass.
    // GTEST_SKIP returns from this function only, which is why the test itself must return when
    // rerunAlone gives true.
    if (ended && output.find("[  SKIPPED ] 1 test") != std::string::npos)
        GTEST_SKIP() << "skipped in its own process:\n" << output;
    // The exit code alone isn't enough: a filter that matches no test also exits with 0, but
    // reports 0 tests passed and so fails here.
    EXPECT_TRUE(ended && output.find("[  PASSED  ] 1 test.") != std::string::npos) << "run alone in its own process:\n"
                                                                                   << output;
}

} // namespace

bool rerunAlone()
{
    // This ends the recursion: the child's filter leaves one test to run, so the same call returns
    // false there and the test's body goes on.
    if (::testing::UnitTest::GetInstance()->test_to_run_count() <= 1)
        return false;
    // Must be called from a running test, as there is no current test info outside one.
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    runAlone(QString::fromUtf8(test->test_suite_name()) + u'.' + QString::fromUtf8(test->name()));
    return true;
}

// The predicate is asked before any event is handled, so one that already holds returns true at
// once, even with a timeout of zero.
bool waitFor(const std::function<bool()> &predicate, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    while (!predicate()) {
        // Asks once more, as the predicate may have come true since the loop's own check.
        if (deadline.hasExpired())
            return predicate();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // The short sleep keeps the loop from taking a whole processor core while no events are
        // waiting.
        QThread::msleep(1);
    }
    return true;
}

// Runs for the whole duration whatever happens, and may overrun it by the last round. A duration
// of zero handles no events.
void spin(std::chrono::milliseconds duration)
{
    QDeadlineTimer deadline(duration);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

void checkFixtures(const QString &folder, const QString &input, const QString &output,
                   const std::function<QString(const QString &)> &produce)
{
    const QDir dir(folder);
    const QStringList cases = dir.entryList({QStringLiteral("*.") + input}, QDir::Files, QDir::Name);
    // A folder that is missing or has no cases fails, where the loop would otherwise compare
    // nothing and pass.
    ASSERT_FALSE(cases.isEmpty()) << folder.toStdString();
    // Being set is what counts: even an empty value turns the update on.
    const bool update = qEnvironmentVariableIsSet("VELL_UPDATE_FIXTURES");
    for (const QString &name : cases) {
        SCOPED_TRACE(name.toStdString());
        const QString actual = produce(QString::fromUtf8(readFile(dir.filePath(name))));
        // Only the last suffix is replaced: with the output "out", "a.b.in" is compared with
        // "a.b.out".
        const QString expectedPath = dir.filePath(QFileInfo(name).completeBaseName() + u'.' + output);
        if (update)
            writeFile(expectedPath, actual.toUtf8());
        else
            EXPECT_EQ(actual, QString::fromUtf8(readFile(expectedPath)));
    }
}

QString quoted(QStringView text)
{
    QString s = text.toString();
    // Backslashes go first. Were line feeds replaced before them, the backslash of each new \n
    // would be doubled as well.
    s.replace(u'\\', QLatin1String("\\\\"));
    s.replace(u'\n', QLatin1String("\\n"));
    s.replace(u'\t', QLatin1String("\\t"));
    return u'"' + s + u'"';
}

// The assertions return from this function only, so after a failure the calling test is marked
// failed but goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// A file that can't be opened gives the same empty result as an empty file.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Fills an RGB image with a fixed pattern, encodes it and collects the file's bytes in memory.
// Each failing step leaves `out` empty, which fails the running test while the empty array is
// still returned.
QByteArray heifPicture(bool avif, int width, int height)
{
    heif_context *context = heif_context_alloc();
    heif_encoder *encoder = nullptr;
    heif_image *image = nullptr;
    QByteArray out;
    // Which encoders exist depends on how libheif was built and which plug-ins it finds, so a
    // missing one is an expected case.
    if (heif_context_get_encoder_for_format(context, avif ? heif_compression_AV1 : heif_compression_HEVC, &encoder).code
        == heif_error_Ok) {
        heif_encoder_set_lossy_quality(encoder, 60);
        heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
        heif_image_add_plane(image, heif_channel_interleaved, width, height, 8);
        // A row may take more bytes than width * 3, so rows are found by the stride that libheif
        // reports.
        int stride = 0;
        uint8_t *pixels = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        // A diagonal gradient over the bytes, the same on each run: byte 200 of row 100 holds 300
        // % 256 = 44.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width * 3; ++x)
                pixels[y * stride + x] = uint8_t((x + y) % 256);
        if (heif_context_encode_image(context, image, encoder, nullptr, nullptr).code == heif_error_Ok) {
            heif_writer writer;
            writer.writer_api_version = 1;
            // libheif takes a plain function pointer, so the lambda captures nothing and gets
            // `out` through the `target` argument.
            writer.write = [](heif_context *, const void *data, size_t size, void *target) {
                static_cast<QByteArray *>(target)->append(static_cast<const char *>(data), qsizetype(size));
                return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
            };
            heif_context_write(context, &writer, &out);
        }
    }
    if (image)
        heif_image_release(image);
    if (encoder)
        heif_encoder_release(encoder);
    heif_context_free(context);
    EXPECT_FALSE(out.isEmpty()) << (avif ? "AVIF" : "HEIC") << " encoding";
    return out;
}

} // namespace VellTest
