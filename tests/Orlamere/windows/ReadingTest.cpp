#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QPointer>
#include <QRandomGenerator>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <gtest/gtest.h>
#include <iostream>

#include "../../reader/PageServer.h"
#include "../../reminders/NotificationServer.h"
#include "TestNet.h"
#include "TestSupport.h"
#include "platform/Defaults.h"
#include "platform/NotificationCenter.h"
#include "platform/StallWatch.h"
#include "platform/WebEngineRoute.h"
#include "platform/WebGate.h"
#include "reader/ArticleClipper.h"
#include "reader/ReadingList.h"
#include "readerviews/ReaderEngine.h"
#include "readerviews/ReaderView.h"
#include "readerviews/ReadingDesk.h"
#include "reminders/ReminderScheduler.h"
#include "store/NoteStore.h"
#include "theme/Theme.h"
#include "ui/WindowTheme.h"
#include "windows/ReaderWindows.h"

namespace {

// The largest resident memory any renderer of the web engine had while it watched: the web
// engine's processes that its zygotes forked (a renderer is one of those; the zygotes themselves
// are this test's own children), read from /proc.
class RendererWatch
{
public:
    // Only the processes started from now on, when `since` is set: a renderer of an earlier page
    // that hasn't ended yet is not what is watched.
    explicit RendererWatch(bool since = false)
    {
        if (since) {
            const QStringList present = QDir("/proc").entryList(QDir::Dirs);
            m_before = QSet<QString>(present.cbegin(), present.cend());
        }
        QObject::connect(&m_timer, &QTimer::timeout, [this] { look(); });
        m_timer.start(50);
    }
    qint64 peak()
    {
        look();
        return m_peak;
    }

private:
    void look()
    {
        const QByteArray self = QByteArray::number(QCoreApplication::applicationPid());
        for (const QString &pid : QDir("/proc").entryList(QDir::Dirs)) {
            if (m_before.contains(pid))
                continue;
            QFile status("/proc/" + pid + "/status");
            if (!status.open(QIODevice::ReadOnly))
                continue;
            QByteArray name, parent;
            qint64 resident = 0;
            for (const QByteArray &line : status.readAll().split('\n')) {
                if (line.startsWith("Name:"))
                    name = line.mid(5).trimmed();
                else if (line.startsWith("PPid:"))
                    parent = line.mid(5).trimmed();
                else if (line.startsWith("VmRSS:"))
                    resident = line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
            }
            if (name.startsWith("QtWebEngine") && parent != self && isOurs(parent))
                m_peak = std::max(m_peak, resident);
        }
    }
    // Whether the process is one of the web engine's started by this test.
    static bool isOurs(const QByteArray &pid)
    {
        QFile status("/proc/" + QString::fromLatin1(pid) + "/status");
        if (!status.open(QIODevice::ReadOnly))
            return false;
        const QByteArray self = QByteArray::number(QCoreApplication::applicationPid());
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("PPid:"))
                return line.mid(5).trimmed() == self || isOurs(line.mid(5).trimmed());
        }
        return false;
    }
    QTimer m_timer;
    qint64 m_peak = 0;
    QSet<QString> m_before;
};

// What the application has done before anyone clips: its window resolved the fonts the web engine
// asks for (the first look-up of each reads fontconfig's caches); and what it does once, at the
// first clip of a run: it started the web engine (its processes and threads, on the main thread, as
// the web engine must). The tests watch the clips, not these.
void startAsTheApplicationHas()
{
    static const bool started = [] {
        const StallWatch::Excused starting;
        for (const QFont::StyleHint hint :
             {QFont::SansSerif, QFont::Serif, QFont::TypeWriter, QFont::Cursive, QFont::Fantasy}) {
            QFont font;
            font.setStyleHint(hint);
            (void)font.defaultFamily();
        }
        ReaderModule *module = ReaderEngine::module();
        if (!module)
            return false;
        ClipPage::Events events;
        events.throughTheGate = [] {
            return WebEngineRoute::isThroughTheGate(WebGate::shared().clipDoor().port);
        };
        module->makeClipPage(events).reset();
        VellTest::spin(std::chrono::milliseconds(100));
        return true;
    }();
    EXPECT_TRUE(started) << "the reader module loads";
}

ArticleClipper::Outcome clipped(const QUrl &url)
{
    std::optional<ArticleClipper::Outcome> outcome;
    ArticleClipper::shared().clip(url, nullptr, [&](const ArticleClipper::Outcome &o) { outcome = o; });
    EXPECT_TRUE(VellTest::waitFor([&] { return outcome.has_value(); }, std::chrono::seconds(60)));
    return outcome.value_or(ArticleClipper::Failure{ArticleClipper::Failure::Kind::timedOut, {}});
}

// The fixture pages on 127.0.0.1 and a folder library for the notes made from them.
// A window that holds a web view is composed through OpenGL: the first showing of each makes its
// GL context, and a machine without a graphics card (the tests' X server) has the driver build its
// code then, on the main thread, for a few hundred milliseconds inside Qt. Not the reader's work.
void showComposed(QWidget &window)
{
    const StallWatch::Excused composing;
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
}

class Reading : public ::testing::Test
{
protected:
    void SetUp() override
    {
        served = VellTest::homeRoot() + "/served";
        for (int i = 1; i <= 10; ++i)
            VellTest::writeFile(served + QString("/pic%1.png").arg(i, 2, 10, QChar('0')),
                                PageServer::png(200 + i, 120));
        VellTest::writeFile(served + "/loaf.png", PageServer::png(300, 200));
        VellTest::writeFile(served + "/crumb.png", PageServer::png(300, 200));
        server.start(QDir::cleanPath(QString(VELL_TEST_DATA) + "/../../reader/data"), served);
        root = VellTest::homeRoot() + "/Library";
        QDir(root).removeRecursively();
        VellTest::writeFile(root + "/Start.md", "# Start\n");
        store = std::make_unique<NoteStore>(VellTest::homeRoot() + "/iso");
        store->openFolder(root);
        ASSERT_TRUE(VellTest::waitFor([&] { return !store->isLoading(); }));
        ReaderEngine::connectClipper();
        startAsTheApplicationHas();
    }

    QString served, root;
    PageServer server;
    std::unique_ptr<NoteStore> store;
};

} // namespace

TEST_F(Reading, TheWebEngineClipsTheArticleAndKeepsToTheWeb)
{
    const auto outcome = clipped(server.url("/redirect/article.html"));
    ASSERT_TRUE(std::holds_alternative<ArticleClipper::Article>(outcome))
        << std::get<ArticleClipper::Failure>(outcome).description().toStdString();
    const auto &article = std::get<ArticleClipper::Article>(outcome);
    EXPECT_EQ(article.url, server.url("/article.html")) << "the address the page ended on";
    EXPECT_TRUE(article.title.contains("Slow Bread"));
    EXPECT_EQ(article.siteName, "Field Notes");
    EXPECT_EQ(article.published, "2026-03-01T09:30:00Z");
    EXPECT_TRUE(article.markdown.contains("](" + server.url("/loaf.png").toString() + ")"))
        << article.markdown.toStdString();
    EXPECT_TRUE(article.markdown.contains("| Hours | Rise |"));

    // A redirect to a file, and an address that isn't on the web, are refused.
    const auto toFile = clipped(server.url("/to-file"));
    ASSERT_TRUE(std::holds_alternative<ArticleClipper::Failure>(toFile));
    const auto notWeb = clipped(QUrl::fromLocalFile(served + "/loaf.png"));
    EXPECT_EQ(std::get<ArticleClipper::Failure>(notWeb).kind, ArticleClipper::Failure::Kind::notAWebPage);
    // The engine's sentences for pages that aren't there name the address.
    const auto missing = clipped(server.url("/missing.html"));
    ASSERT_TRUE(std::holds_alternative<ArticleClipper::Failure>(missing));
    EXPECT_EQ(std::get<ArticleClipper::Failure>(missing).description(),
              "The page couldn\u2019t be loaded: No webpage was found for the web address: "
                  + server.url("/missing.html").toString());
    // (An error answer with a page of its own is that page, clipped like any other: the engine
    // puts its own sentence in place of a bare one only.)
    const auto broken = clipped(server.url("/status/500/gone.html"));
    ASSERT_TRUE(std::holds_alternative<ArticleClipper::Failure>(broken));
    EXPECT_EQ(std::get<ArticleClipper::Failure>(broken).description(),
              "The page couldn\u2019t be loaded: 127.0.0.1 is currently unable to handle this request.");
    const auto nothing = clipped(server.url("/loaf.png"));
    ASSERT_TRUE(std::holds_alternative<ArticleClipper::Failure>(nothing));
    EXPECT_FALSE(ArticleClipper::shared().isBusy());
}

// A page on the web whose pictures, script, frame and redirects point at a private service, by its
// address and by a name for it: the clip and the download of its pictures reach the web only, and
// the service receives nothing. The page's own pictures on the web come.
TEST_F(Reading, APageOnTheWebNeverReachesAPrivateService)
{
    VellTest::TestNet net;
    const QString web = VellTest::homeRoot() + "/web";
    VellTest::writeFile(web + "/own.png", PageServer::png(300, 200));
    VellTest::WebServer service("127.0.0.2");
    VellTest::WebServer site("127.0.0.1", web);
    const QString admin = service.url("/admin/delete?all=1").toString();
    const QString byName = service.url("/admin/delete?by=name", "intranet.test").toString();
    const auto via = [&](const QString &to) {
        return site.url("/redirect?to=" + QString::fromLatin1(QUrl::toPercentEncoding(to)), "news.test").toString();
    };
    const QString own = site.url("/own.png", "news.test").toString();
    const QString words = QString("Words that make this page an article worth keeping. ").repeated(8);
    VellTest::writeFile(web + "/private.html",
                        ("<!doctype html><html><head><title>Neighbours</title></head><body><article><h1>Neighbours</h1>"
                         "<p>"
                         + words
                         + "</p>"
                           "<img src=\""
                         + admin
                         + "\" width=\"600\" height=\"400\" alt=\"by address\">"
                           "<img src=\""
                         + byName
                         + "\" width=\"600\" height=\"400\" alt=\"by name\">"
                           "<img src=\""
                         + via(admin + "&redirected=1")
                         + "\" width=\"600\" height=\"400\" alt=\"redirected\">"
                           "<img src=\""
                         + via(byName + "&redirected=1")
                         + "\" width=\"600\" height=\"400\" alt=\"redirected by name\">"
                           "<img src=\""
                         + own
                         + "\" width=\"300\" height=\"200\" alt=\"own\">"
                           "<p>"
                         + words
                         + "</p></article>"
                           "<iframe src=\""
                         + admin
                         + "&frame=1\"></iframe>"
                           "<script>fetch(\""
                         + admin
                         + "&script=1\").catch(() => {});"
                           "new Image().src = \""
                         + byName
                         + "&script=1\";</script>"
                           "</body></html>")
                            .toUtf8());

    ReadingList list(*store);
    std::optional<ReadingList::Saved> saved;
    list.saveArticle(site.url("/private.html", "news.test"), [&](const ReadingList::Saved &s) { saved = s; });
    ASSERT_TRUE(VellTest::waitFor([&] { return saved.has_value(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(std::holds_alternative<Note>(*saved))
        << std::get<ArticleClipper::Failure>(*saved).description().toStdString();
    const QString text = store->note(std::get<Note>(*saved).id())->loadText(true).value_or(QString());
    EXPECT_TRUE(text.contains("](assets/Neighbours/")) << "the page's own picture is kept: " << text.toStdString();
    EXPECT_TRUE(text.contains("](" + admin)) << "a private address stays a remote link: " << text.toStdString();
    VellTest::spin(std::chrono::milliseconds(500));
    EXPECT_EQ(service.requests(), QStringList{});
    // Not even a connection: one that was let go before its request was sent still came from a page
    // on the web.
    EXPECT_EQ(service.connections(), 0);
    EXPECT_GE(site.requests().count("GET /own.png"), 2)
        << "by the web engine and by the download: " << site.requests().join(", ").toStdString();
}

// A page of 50 MB is refused with a sentence before any web engine holds it. A server that sends a
// small page to the first request and 50 MB to the web engine's has its page given up before its
// renderer takes 1 GB: for the renderer's memory, or, on a computer too busy to hold that much in
// time, at the request's time-out. A page whose script takes memory without end is given up for it.
TEST_F(Reading, APageTooLargeIsRefusedAndItsRendererStaysBounded)
{
    VellTest::TestNet net;
    VellTest::WebServer site("127.0.0.1");
    RendererWatch renderers;
    const auto large = clipped(site.url("/html/52428800", "news.test"));
    ASSERT_TRUE(std::holds_alternative<ArticleClipper::Failure>(large));
    EXPECT_EQ(std::get<ArticleClipper::Failure>(large).kind, ArticleClipper::Failure::Kind::tooLarge);
    EXPECT_EQ(std::get<ArticleClipper::Failure>(large).description(),
              "The page is too large to save: it is over 16 MB.");
    EXPECT_EQ(site.requests(), QStringList{"GET /html/52428800"}) << "the web engine never asked for it";

    // On a computer that busy the web engine may not even have asked by the request's time-out:
    // then the page is given up for that, and the renderer held nothing of it.
    const QString forMemory = "The page is too large to save: showing it takes more than 768 MB of memory.";
    const QString timedOut = "The page couldn’t be loaded: the request timed out.";
    const auto liar = clipped(site.url("/liar/52428800", "news.test"));
    ASSERT_TRUE(std::holds_alternative<ArticleClipper::Failure>(liar));
    const QString said = std::get<ArticleClipper::Failure>(liar).description();
    const qsizetype liarAsked = site.requests().count("GET /liar/52428800");
    EXPECT_TRUE(liarAsked == 1 || liarAsked == 2) << "the first fetch's, then the web engine's";
    if (liarAsked == 2)
        EXPECT_TRUE(said == forMemory || said == timedOut) << said.toStdString();
    else
        EXPECT_EQ(said, timedOut) << "the web engine never asked";

    // The script's page never becomes ready, so it ends for its memory or at the request's
    // time-out, whichever comes first: on a busy computer its renderer may not reach the bound in
    // that time, and then it must have stayed under it.
    RendererWatch growing(true);
    const auto grows = clipped(site.url("/grows/64", "news.test"));
    ASSERT_TRUE(std::holds_alternative<ArticleClipper::Failure>(grows));
    const QString grew = std::get<ArticleClipper::Failure>(grows).description();
    const qsizetype growsAsked = site.requests().count("GET /grows/64");
    EXPECT_TRUE(growsAsked == 1 || growsAsked == 2) << "the first fetch's, then the web engine's";
    if (grew == timedOut)
        EXPECT_LT(growing.peak(), ArticleClipper::rendererBytes) << "given up for its memory before the time-out";
    else
        EXPECT_EQ(grew, forMemory);
    EXPECT_TRUE(growsAsked == 2 || grew == timedOut) << "a page the web engine never asked for can't outgrow it";

    const qint64 peak = renderers.peak();
    std::cerr << "renderer peak: " << peak / (1024 * 1024) << " MiB\n";
    EXPECT_LT(peak, qint64(1024) * 1024 * 1024);
    EXPECT_FALSE(ArticleClipper::shared().isBusy());
}

TEST_F(Reading, AClippedArticleKeepsItsPicturesBesideTheNote)
{
    ReadingList list(*store);
    std::optional<ReadingList::Saved> saved;
    list.saveArticle(server.url("/gallery.html"), [&](const ReadingList::Saved &s) { saved = s; });
    ASSERT_TRUE(VellTest::waitFor([&] { return saved.has_value(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(std::holds_alternative<Note>(*saved))
        << std::get<ArticleClipper::Failure>(*saved).description().toStdString();
    const Note note = std::get<Note>(*saved);
    const QString text = store->note(note.id())->loadText(true).value_or(QString());
    EXPECT_EQ(text.count("](assets/Rivers%20and%20Bridges/"), 10) << text.toStdString();
    for (int i = 1; i <= 10; ++i)
        EXPECT_TRUE(
            QFile::exists(root + QString("/Reading/assets/Rivers and Bridges/%1.png").arg(i, 2, 10, QChar('0'))));
}

TEST_F(Reading, TheReaderShowsTheNoteInItsLooks)
{
    Defaults &defaults = store->defaults();
    const Note note = store->createNamed("Bread", "Reading");
    QString body;
    for (int i = 0; i < 400; ++i)
        body += QString("Paragraph %1 about bread and patience.\n\n").arg(i);
    ASSERT_TRUE(store->updateText(note.id(),
                                  "# Bread\n\n[Field Notes](https://example.com/bread) \u00B7 Ada  \n"
                                  "Saved Mar 2, 2026 #article\n\n---\n\n[elsewhere](https://example.org/x)\n\n"
                                      + body,
                                  true));
    ReaderPrefs::savePosition(defaults, 0.42, note.id());

    QWidget window;
    window.resize(800, 700);
    auto *view = new ReaderView(note.id(), *store, &window);
    QList<QUrl> opened;
    view->opener = [&](const QUrl &url) {
        opened << url;
    };
    window.show();
    ASSERT_TRUE(view->hasWebView());
    ASSERT_TRUE(VellTest::waitFor([&] { return view->isReady(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(view->originalButton()->isVisibleTo(view));
    // The saved place comes back once the page has its height.
    EXPECT_TRUE(VellTest::waitFor([&] { return std::abs(view->progress() - 0.42) < 0.02; }, std::chrono::seconds(10)))
        << view->progress();

    // No preferences: the app look, serif, 20; the size stays within 14 and 30, and a stored 40
    // stays until a button moves it.
    EXPECT_EQ(view->look().theme, "app");
    EXPECT_EQ(view->look().font, "serif");
    EXPECT_EQ(view->look().size, 20);
    defaults.setDouble(ReaderPrefs::size, 30);
    view->larger();
    EXPECT_EQ(view->look().size, 30);
    defaults.setDouble(ReaderPrefs::size, 14);
    view->smaller();
    EXPECT_EQ(view->look().size, 14);
    defaults.setDouble(ReaderPrefs::size, 40);
    EXPECT_EQ(view->look().size, 40);
    view->smaller();
    EXPECT_EQ(view->look().size, 39);
    defaults.setString(ReaderPrefs::theme, "mint");
    EXPECT_EQ(view->look().theme, "app");
    view->chooseLook(ReaderTheme::sepia);
    EXPECT_EQ(view->look().colors, "");
    EXPECT_NEAR(view->windowColors().background.redF(), 0.969, 0.002);
    view->chooseLook(ReaderTheme::night);
    EXPECT_TRUE(view->windowColors().dark);
    // A tool button under the pointer lights up in the look's colours, not in a white panel.
    EXPECT_LT(view->originalButton()->palette().color(QPalette::Button).lightnessF(), 0.3);
    const QString loaded = view->loadedHTML();
    view->reload();
    EXPECT_EQ(view->loadedHTML(), loaded) << "the same text doesn't reload the page";

    // Links leave for the browser; only web and mail addresses do.
    view->openLink(QUrl("https://example.org/x"));
    view->openLink(QUrl("file:///etc/passwd"));
    EXPECT_EQ(opened, QList<QUrl>({QUrl("https://example.org/x")}));
    for (const char *url : {"https://example.com", "mailto:a@example.com"})
        EXPECT_TRUE(ReaderView::opensOutside(QUrl(url))) << url;
    for (const char *url : {"file:///etc/passwd", "javascript:alert(1)", "vell-note:Plan", "ftp://x"})
        EXPECT_FALSE(ReaderView::opensOutside(QUrl(url))) << url;
}

TEST_F(Reading, ALargePageComesFromOurOwnScheme)
{
    const Note note = store->createNamed("Pictures", "Reading");
    const QString folder = root + "/Reading/assets/Pictures";
    {
        // Noise does not compress: a picture of about 3 MB, made by the test.
        const StallWatch::Excused making;
        QImage noise(1000, 1000, QImage::Format_RGB32);
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x)
                noise.setPixel(x, y, QRandomGenerator::global()->generate() | 0xff000000u);
        QDir().mkpath(folder);
        ASSERT_TRUE(noise.save(folder + "/01.png"));
    }
    ASSERT_TRUE(store->updateText(note.id(), "# Pictures\n\n![big](assets/Pictures/01.png)\n\nText.\n", true));
    QWidget window;
    window.resize(800, 700);
    auto *view = new ReaderView(note.id(), *store, &window);
    window.show();
    ASSERT_TRUE(VellTest::waitFor([&] { return view->isReady(); }, std::chrono::seconds(30)));
    EXPECT_GT(view->loadedHTML().toUtf8().size(), 2 * 1000 * 1000);
}

// As at a launch: the item waits in the inbox while the window comes up, and the reminders'
// service that registers the notification buttons starts after it.
TEST_F(Reading, SharedItemsWaitingAtLaunchAreAnnouncedWithTheirButtonsAndImportedFromThem)
{
    NotificationServer bus;
    if (!bus.ok())
        GTEST_SKIP() << "no private notification server";
    NotificationCenter center(bus.connect());
    ReminderScheduler scheduler(*store, center, store->defaults());
    ReadingDesk desk(*store, center);
    QList<QUuid> opened;
    desk.openNote = [&](const QUuid &id) {
        opened << id;
    };
    QStringList syncs;
    desk.requestSync = [&](const QString &reason) {
        syncs << reason;
    };
    const SharedInbox inbox(VellTest::homeRoot() + "/inbox");
    SharedItem item;
    item.id = QUuid::createUuid();
    item.kind = SharedItem::Kind::article;
    item.title = "A thought";
    item.text = "Worth keeping.";
    item.date = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(inbox.add(item));

    desk.attach(scheduler, inbox);
    VellTest::spin(std::chrono::milliseconds(300));
    EXPECT_TRUE(bus.notifications().isEmpty()) << "nothing is announced before the buttons are registered";
    scheduler.start();
    ASSERT_TRUE(VellTest::waitFor([&] { return bus.notifications().size() == 1; }));
    EXPECT_EQ(bus.notifications()[0].body, "A thought");
    EXPECT_TRUE(bus.notifications()[0].actions.contains("saveAsRecipe"));
    // A change in the folder doesn't announce the same item again.
    VellTest::writeFile(inbox.folder() + "/unrelated.txt", "x");
    VellTest::spin(std::chrono::milliseconds(800));
    EXPECT_EQ(bus.notifications().size(), 1);

    bus.invoke(bus.notifications()[0].id, "default");
    ASSERT_TRUE(VellTest::waitFor([&] { return opened.size() == 1; }, std::chrono::seconds(20)));
    EXPECT_EQ(store->note(opened[0])->loadText(true), "# A thought\n\nWorth keeping.\n");
    EXPECT_TRUE(inbox.pending().isEmpty());
    EXPECT_TRUE(syncs.isEmpty());

    // Saved as a recipe instead: the note goes to the Trash and a recipe note takes its place.
    std::optional<std::optional<QUuid>> switched;
    QObject::connect(&desk, &ReadingDesk::responded,
                     [&](const QUuid &, const std::optional<QUuid> &n) { switched = n; });
    // (A server closes a notification once it is answered: the second answer comes from a new one.)
    NotificationResponse asRecipe;
    asRecipe.request.userInfo.insert(SharedInbox::itemKey, item.id.toString(QUuid::WithoutBraces).toUpper());
    asRecipe.actionIdentifier = SharedInbox::asRecipeAction;
    desk.respond(asRecipe);
    ASSERT_TRUE(VellTest::waitFor([&] { return switched.has_value(); }, std::chrono::seconds(20)));
    ASSERT_TRUE(switched->has_value());
    // A folder library's Trash is the desktop's: the note leaves the library.
    EXPECT_FALSE(store->note(opened[0]).has_value());
    EXPECT_TRUE(store->note(**switched)->loadText(true)->startsWith("# A thought\n\n#recipe\n"));
    // The new note is saved and on its way to the other devices.
    EXPECT_EQ(syncs, QStringList{"shared item"});
}

// "Add to Shopping List" on a shared recipe's notification: the recipe becomes one note, its
// ingredients go to the latest list, both are on disk and a sync is asked for; pressed again
// (the recipe imported by now) it adds from that note and makes no second recipe.
TEST_F(Reading, ASharedRecipesShoppingListButtonAddsItsIngredientsAndSavesThem)
{
    NotificationServer bus;
    if (!bus.ok())
        GTEST_SKIP() << "no private notification server";
    NotificationCenter center(bus.connect());
    ReminderScheduler scheduler(*store, center, store->defaults());
    ReadingDesk desk(*store, center);
    QStringList syncs;
    desk.requestSync = [&](const QString &reason) {
        syncs << reason;
    };
    int answered = 0;
    QObject::connect(&desk, &ReadingDesk::responded, [&] { ++answered; });
    scheduler.start();
    const SharedInbox inbox(VellTest::homeRoot() + "/inbox");
    SharedItem item;
    item.id = QUuid::createUuid();
    item.kind = SharedItem::Kind::recipe;
    item.title = "Soup";
    item.recipe
        = WebRecipe{"Lentil Soup", "4", std::nullopt, {"200 g lentils", "1 onion"}, {"Simmer."}, {}, {}, {}, {}};
    item.date = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(inbox.add(item));
    desk.attach(scheduler, inbox);
    ASSERT_TRUE(VellTest::waitFor([&] { return bus.notifications().size() == 1; }));
    ASSERT_TRUE(bus.notifications()[0].actions.contains("addToShoppingList"));

    bus.invoke(bus.notifications()[0].id, "addToShoppingList");
    ASSERT_TRUE(VellTest::waitFor([&] { return answered == 1; }, std::chrono::seconds(20)));
    const auto notesIn = [&](const QString &folder) {
        QList<Note> found;
        for (const Note &n : store->notes())
            if (n.folderPath() == folder && !n.trashed())
                found << n;
        return found;
    };
    ASSERT_EQ(notesIn("Recipes").size(), 1);
    const QString expected = "- [ ] 200 g lentils \u2014 Lentil Soup\n- [ ] 1 onion \u2014 Lentil Soup";
    const QString listFile = root + "/Shopping List.md";
    ASSERT_TRUE(VellTest::waitFor([&] { return QFile::exists(listFile); })) << "the list is saved at once";
    EXPECT_TRUE(QString::fromUtf8(VellTest::readFile(listFile)).contains(expected))
        << VellTest::readFile(listFile).toStdString();
    EXPECT_EQ(syncs, QStringList{"shared item"});
    EXPECT_TRUE(inbox.pending().isEmpty());

    NotificationResponse again;
    again.request.userInfo.insert(SharedInbox::itemKey, item.id.toString(QUuid::WithoutBraces).toUpper());
    again.actionIdentifier = SharedInbox::addToListAction;
    desk.respond(again);
    ASSERT_TRUE(VellTest::waitFor([&] { return answered == 2; }, std::chrono::seconds(20)));
    EXPECT_EQ(notesIn("Recipes").size(), 1) << "no second copy of the recipe";
    EXPECT_EQ(QString::fromUtf8(VellTest::readFile(listFile)).count("200 g lentils"), 2);
}

// The first page a process shows, as the X server holds it: offscreen drawing doesn't show
// what the window system gets.
TEST_F(Reading, TheReaderDrawsItsPageWhenItsWindowFirstShows)
{
    if (VellTest::rerunOnScreen())
        return;
    const Note note = store->createNamed("Crumb", "Reading");
    QString body;
    for (int i = 0; i < 60; ++i)
        body += QString("Paragraph %1 about the crumb of a good loaf.\n\n").arg(i);
    ASSERT_TRUE(store->updateText(note.id(), "# Crumb\n\n" + body, true));
    ReaderWindow window(note.id(), *store);
    showComposed(window);
    ReaderView *view = window.reader();
    ASSERT_TRUE(VellTest::waitFor([&] { return view->isReady(); }, std::chrono::seconds(30)));
    // What the screen holds under the tool bar: the article's dark text on the light page.
    QWidget *page = view->webView()->widget();
    const auto darkOnScreen = [&] {
        const QPoint at = page->mapTo(&window, QPoint(0, 0));
        QWindow *handle = window.windowHandle();
        const QImage shot
            = handle->screen()->grabWindow(handle->winId(), at.x(), at.y(), page->width(), page->height()).toImage();
        int dark = 0;
        for (int y = 0; y < shot.height(); y += 2)
            for (int x = 0; x < shot.width(); x += 2)
                dark += qGray(shot.pixel(x, y)) < 110;
        return dark;
    };
    EXPECT_TRUE(VellTest::waitFor([&] { return darkOnScreen() > 200; }, std::chrono::seconds(10))) << darkOnScreen();
}

// The user's way: read half way, close the window, open the note again.
TEST_F(Reading, AReopenedArticleOpensWhereItWasLeft)
{
    if (VellTest::rerunOnScreen())
        return;
    Defaults &defaults = store->defaults();
    const Note note = store->createNamed("Patience", "Reading");
    QString body;
    for (int i = 0; i < 300; ++i)
        body += QString("Paragraph %1 about patience and the slow rise of dough overnight.\n\n").arg(i);
    ASSERT_TRUE(store->updateText(note.id(), "# Patience\n\n" + body, true));
    QList<double> saved;
    QObject::connect(&defaults, &Defaults::changed, [&](const QString &key) {
        if (key == ReaderPrefs::positions)
            saved << ReaderPrefs::savedPosition(defaults, note.id());
    });

    auto *first = new ReaderWindow(note.id(), *store);
    showComposed(*first);
    ASSERT_TRUE(VellTest::waitFor([&] { return first->reader()->isReady(); }, std::chrono::seconds(30)));
    first->reader()->webView()->run("window.scrollTo(0, 0.5 * room())");
    ASSERT_TRUE(
        VellTest::waitFor([&] { return std::abs(ReaderPrefs::savedPosition(defaults, note.id()) - 0.5) < 0.02; },
                          std::chrono::seconds(10)));
    first->close();
    VellTest::spin(std::chrono::milliseconds(200));

    saved.clear();
    auto *again = new ReaderWindow(note.id(), *store);
    showComposed(*again);
    // A window manager places and sizes a new window while its page loads, a few times a second.
    // Every size lays the page out again and draws the window through the graphics driver on the
    // main thread: sized without pause, a busy machine spends the whole load on sizes.
    bool wide = false;
    ASSERT_TRUE(VellTest::waitFor(
        [&] {
            wide = !wide;
            again->resize(wide ? 800 : 760, wide ? 900 : 860);
            VellTest::spin(std::chrono::milliseconds(100));
            return again->reader()->isReady();
        },
        std::chrono::seconds(30)));
    EXPECT_TRUE(
        VellTest::waitFor([&] { return std::abs(again->reader()->progress() - 0.5) < 0.02; }, std::chrono::seconds(10)))
        << again->reader()->progress();
    // Whatever the page reported on its way there, the place was never lost.
    VellTest::spin(std::chrono::milliseconds(500));
    for (double at : saved)
        EXPECT_NEAR(at, 0.5, 0.02) << "saved on reopening";
    EXPECT_NEAR(ReaderPrefs::savedPosition(defaults, note.id()), 0.5, 0.02);
    again->close();
}

TEST_F(Reading, TheReaderClosesOnEscapeFromThePageAndRingsTheCurrentLook)
{
    const Note note = store->createNamed("Rye", "Reading");
    ASSERT_TRUE(store->updateText(note.id(), "# Rye\n\nDark and dense.\n", true));
    auto *window = new ReaderWindow(note.id(), *store);
    QPointer<ReaderWindow> alive(window);
    window->show();
    window->activateWindow();
    ReaderView *view = window->reader();
    ASSERT_TRUE(VellTest::waitFor([&] { return view->isReady(); }, std::chrono::seconds(30)));

    // The current look's swatch, and only it, is ringed in the accent colour.
    store->defaults().setString(ReaderPrefs::theme, "sepia");
    const QColor accent = Theme::resolve("system", WindowTheme::systemScheme(), store->defaults()).accent();
    const auto ringPixels = [&](QWidget *swatch) {
        const QImage shot = swatch->grab().toImage();
        int n = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                n += std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green())
                        + std::abs(c.blue() - accent.blue())
                    < 40;
            }
        return n;
    };
    for (QToolButton *b : view->findChildren<QToolButton *>())
        if (b->accessibleName() == "Text and Theme")
            b->click();
    ASSERT_TRUE(view->lookPopover() && view->lookPopover()->isVisible());
    for (const char *look : {"app", "paper", "sepia", "night"}) {
        QWidget *swatch = view->lookPopover()->findChild<QWidget *>(QString("swatch-") + look);
        ASSERT_TRUE(swatch) << look;
        if (QString(look) == "sepia")
            EXPECT_GT(ringPixels(swatch), 60) << look;
        else
            EXPECT_EQ(ringPixels(swatch), 0) << look;
    }
    // Escape in the popover closes the popover alone.
    QTest::keyClick(view->lookPopover()->windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(VellTest::waitFor([&] { return !view->lookPopover()->isVisible(); }));
    EXPECT_TRUE(window->isVisible());

    // Escape closes the window once the page itself has the keyboard.
    window->activateWindow();
    ASSERT_TRUE(VellTest::waitFor([&] { return QApplication::activeWindow() == window; }));
    view->webView()->widget()->setFocus();
    ASSERT_TRUE(VellTest::waitFor([&] {
        QWidget *focus = QApplication::focusWidget();
        return focus && view->webView()->widget()->isAncestorOf(focus);
    }));
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(VellTest::waitFor([&] { return alive.isNull() || !alive->isVisible(); }));
    delete alive.data();
}
