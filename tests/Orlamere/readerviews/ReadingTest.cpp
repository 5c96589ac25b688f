/*
 * Takes web pages from local servers through clipping, saving as notes and showing in the reader,
 * and shared items through a notification into the library. The `Reading` fixture serves pages and
 * pictures and opens a fresh folder library; tests that need a private service or huge pages start
 * servers of their own. Results come by callback or signal, so each test waits in the event loop
 * until an optional or a list is filled. `RendererWatch` samples the web engine's memory during
 * those same waits, so it sees nothing while the test's thread is blocked.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include <iostream>

#include "../../reader/PageServer.h"
#include "../../reminders/NotificationServer.h"
#include "TestNet.h"
#include "TestSupport.h"
#include "platform/Defaults.h"
#include "platform/NotificationCenter.h"
#include "platform/StallWatch.h"
#include "reader/ArticleClipper.h"
#include "reader/ReadingList.h"
#include "readerviews/ReaderEngine.h"
#include "readerviews/ReaderView.h"
#include "readerviews/ReadingDesk.h"
#include "store/NoteStore.h"

namespace {

// The largest resident memory any renderer of the web engine had while it watched: the web
// engine's processes that its zygotes forked (a renderer is one of those; the zygotes themselves
// are this test's own children), read from /proc.
class RendererWatch
{
public:
    // Samples every 50 ms from the event loop. A rise and fall between two samples goes unseen, so
    // the peak is a lower bound.
    RendererWatch()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { look(); });
        m_timer.start(50);
    }
    // Takes one more sample first, so growth since the last tick counts.
    qint64 peak()
    {
        look();
        return m_peak;
    }

private:
    // Walks /proc once and raises `m_peak` to the largest resident size among the matching
    // processes; the sizes aren't added up.
    void look()
    {
        const QByteArray self = QByteArray::number(QCoreApplication::applicationPid());
        for (const QString &pid : QDir("/proc").entryList(QDir::Dirs)) {
            QFile status("/proc/" + pid + "/status");
            // Not every folder in /proc is a process, and a process can end between the listing
            // and this line; both are passed over.
            if (!status.open(QIODevice::ReadOnly))
                continue;
            QByteArray name, parent;
            qint64 resident = 0;
            for (const QByteArray &line : status.readAll().split('\n')) {
                // The value is in kB: "VmRSS: 2048 kB" is cut to "2048" and becomes 2097152 bytes.
                // A process without this line keeps 0 and can't raise the peak.
                if (line.startsWith("Name:"))
                    name = line.mid(5).trimmed();
                else if (line.startsWith("PPid:"))
                    parent = line.mid(5).trimmed();
                else if (line.startsWith("VmRSS:"))
                    resident = line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
            }
            // The kernel cuts a process name to 15 characters, so only its start is compared. With
            // this test as 100, a zygote 120 and its child 130, 120 is left out because its parent
            // is 100, while 130 counts because `isOurs` finds 100 above 120.
            if (name.startsWith("QtWebEngine") && parent != self && isOurs(parent))
                m_peak = std::max(m_peak, resident);
        }
    }
    // Whether the process is one of the web engine's started by this test.
    static bool isOurs(const QByteArray &pid)
    {
        // Climbs from parent to parent until one is a direct child of this test. The climb ends in
        // false at the top, where parent 0 has no status file, or when a process on the way has
        // gone.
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
};

// Turns the clipper's callback into a return value by running the event loop for up to 60 seconds.
// Without an answer the test is marked as failed and a `timedOut` failure is returned, so callers
// have a value to look into.
ArticleClipper::Outcome clipped(const QUrl &url)
{
    std::optional<ArticleClipper::Outcome> outcome;
    ArticleClipper::shared().clip(url, nullptr, [&](const ArticleClipper::Outcome &o) { outcome = o; });
    EXPECT_TRUE(VellTest::waitFor([&] { return outcome.has_value(); }, std::chrono::seconds(60)));
    return outcome.value_or(ArticleClipper::Failure{ArticleClipper::Failure::Kind::timedOut, {}});
}

// The fixture pages on 127.0.0.1 and a folder library for the notes made from them.
class Reading : public ::testing::Test
{
protected:
    // The pictures and the library must be there before the server starts and the store opens.
    // Tests begin only once the store has finished loading.
    void SetUp() override
    {
        served = VellTest::homeRoot() + "/served";
        // The number is padded to two digits: for 3 the file is pic03.png, 203 pixels wide. The
        // differing widths make ten different pictures.
        for (int i = 1; i <= 10; ++i)
            VellTest::writeFile(served + QString("/pic%1.png").arg(i, 2, 10, QChar('0')),
                                PageServer::png(200 + i, 120));
        VellTest::writeFile(served + "/loaf.png", PageServer::png(300, 200));
        VellTest::writeFile(served + "/crumb.png", PageServer::png(300, 200));
        server.start(QDir::cleanPath(QString(VELL_TEST_DATA) + "/../../reader/data"), served);
        root = VellTest::homeRoot() + "/Library";
        // Notes an earlier test left in the same place would otherwise change what the store
        // finds.
        QDir(root).removeRecursively();
        VellTest::writeFile(root + "/Start.md", "# Start\n");
        store = std::make_unique<NoteStore>(VellTest::homeRoot() + "/iso");
        store->openFolder(root);
        ASSERT_TRUE(VellTest::waitFor([&] { return !store->isLoading(); }));
        ReaderEngine::connectClipper();
    }

    QString served, root;
    PageServer server;
    std::unique_ptr<NoteStore> store;
};

} // namespace

TEST_F(Reading, TheWebEngineClipsTheArticleAndKeepsToTheWeb)
{
    const auto outcome = clipped(server.url("/redirect/article.html"));
    // The text after the assertion is evaluated only when it fails, so `std::get` for a failure
    // isn't reached with an article in hand.
    ASSERT_TRUE(std::holds_alternative<ArticleClipper::Article>(outcome))
        << std::get<ArticleClipper::Failure>(outcome).description().toStdString();
    const auto &article = std::get<ArticleClipper::Article>(outcome);
    EXPECT_EQ(article.url, server.url("/article.html")) << "the address the page ended on";
    EXPECT_TRUE(article.title.contains("Slow Bread"));
    EXPECT_EQ(article.siteName, "Field Notes");
    EXPECT_EQ(article.published, "2026-03-01T09:30:00Z");
    // The picture's address is a full one, so it still works in a note that lives away from the
    // page.
    EXPECT_TRUE(article.markdown.contains("](" + server.url("/loaf.png").toString() + ")"))
        << article.markdown.toStdString();
    EXPECT_TRUE(article.markdown.contains("| Hours | Rise |"));

    // A redirect to a file, and an address that isn't on the web, are refused.
    const auto toFile = clipped(server.url("/to-file"));
    ASSERT_TRUE(std::holds_alternative<ArticleClipper::Failure>(toFile));
    const auto notWeb = clipped(QUrl::fromLocalFile(served + "/loaf.png"));
    EXPECT_EQ(std::get<ArticleClipper::Failure>(notWeb).kind, ArticleClipper::Failure::Kind::notAWebPage);
    const auto nothing = clipped(server.url("/loaf.png"));
    ASSERT_TRUE(std::holds_alternative<ArticleClipper::Failure>(nothing));
    // Refusals must free the shared clipper too, or the next clip would find it taken.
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
    // The target is percent-encoded so that its own ? and & stay inside the `to` value. Unencoded,
    // "&redirected=1" would become a second parameter of the redirect and be missing from the
    // address it leads to.
    const auto via = [&](const QString &to) {
        return site.url("/redirect?to=" + QString::fromLatin1(QUrl::toPercentEncoding(to)), "news.test").toString();
    };
    const QString own = site.url("/own.png", "news.test").toString();
    // The sentence has 52 characters, so each of the two paragraphs made from it has 416.
    const QString words = QString("Words that make this page an article worth keeping. ").repeated(8);
    // The ways to the service carry marks of their own, such as `redirected=1`, `frame=1` and
    // `script=1`. If a request does arrive, the list compared below tells which way it came.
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
    // A picture that may not be fetched doesn't stop the save: its link is written as it stood on
    // the page.
    EXPECT_TRUE(text.contains("](" + admin)) << "a private address stays a remote link: " << text.toStdString();
    // The page's script and frame may still be at work when the save reports back, so late
    // requests get time to show up.
    VellTest::spin(std::chrono::milliseconds(500));
    EXPECT_EQ(service.requests(), QStringList{});
    // At least two, because the web engine and the download each fetch it. This also shows that
    // the pictures were really asked for, without which an empty list at the service would prove
    // little.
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
    // Made before the first clip, so that it watches through all three.
    RendererWatch renderers;
    // 52428800 is 50 times 1024 times 1024, well over the 16 MB the message names.
    const auto large = clipped(site.url("/html/52428800", "news.test"));
    ASSERT_TRUE(std::holds_alternative<ArticleClipper::Failure>(large));
    EXPECT_EQ(std::get<ArticleClipper::Failure>(large).kind, ArticleClipper::Failure::Kind::tooLarge);
    EXPECT_EQ(std::get<ArticleClipper::Failure>(large).description(),
              "The page is too large to save: it is over 16 MB.");
    EXPECT_EQ(site.requests(), QStringList{"GET /html/52428800"}) << "the web engine never asked for it";

    const QString forMemory = "The page is too large to save: showing it takes more than 768 MB of memory.";
    const auto liar = clipped(site.url("/liar/52428800", "news.test"));
    ASSERT_TRUE(std::holds_alternative<ArticleClipper::Failure>(liar));
    const QString said = std::get<ArticleClipper::Failure>(liar).description();
    // How fast the computer is decides which limit is met first, so either sentence passes.
    EXPECT_TRUE(said == forMemory || said == "The page couldn’t be loaded: the request timed out.")
        << said.toStdString();
    EXPECT_EQ(site.requests().count("GET /liar/52428800"), 2) << "the first fetch's, then the web engine's";

    // Only the memory sentence is accepted here: the page itself loads, and it is its script that
    // makes the renderer grow.
    const auto grows = clipped(site.url("/grows/64", "news.test"));
    ASSERT_TRUE(std::holds_alternative<ArticleClipper::Failure>(grows));
    EXPECT_EQ(std::get<ArticleClipper::Failure>(grows).description(), forMemory);

    const qint64 peak = renderers.peak();
    std::cerr << "renderer peak: " << peak / (1024 * 1024) << " MiB\n";
    // The bound is 1024 MiB against the 768 MB in the message. The gap allows for what a renderer
    // still takes between passing the limit and being given up.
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
    // In the text the folder's spaces are written as %20, since a bare space would end a Markdown
    // link's address. On disk the folder keeps its plain name, as the loop below expects.
    EXPECT_EQ(text.count("](assets/Rivers%20and%20Bridges/"), 10) << text.toStdString();
    for (int i = 1; i <= 10; ++i)
        EXPECT_TRUE(
            QFile::exists(root + QString("/Reading/assets/Rivers and Bridges/%1.png").arg(i, 2, 10, QChar('0'))));
}

TEST_F(Reading, TheReaderShowsTheNoteInItsLooks)
{
    Defaults &defaults = store->defaults();
    const Note note = store->createNamed("Bread", "Reading");
    // 400 paragraphs make the page far taller than the 700 pixel window. On a page that fits there
    // would be nothing to scroll, and a place of 0.42 couldn't be told from the top.
    QString body;
    for (int i = 0; i < 400; ++i)
        body += QString("Paragraph %1 about bread and patience.\n\n").arg(i);
    ASSERT_TRUE(store->updateText(note.id(),
                                  "# Bread\n\n[Field Notes](https://example.com/bread) \u00B7 Ada  \n"
                                  "Saved Mar 2, 2026 #article\n\n---\n\n[elsewhere](https://example.org/x)\n\n"
                                      + body,
                                  true));
    // Stored before the view exists, because the view is expected to return to it by itself after
    // loading.
    ReaderPrefs::savePosition(defaults, 0.42, note.id());

    QWidget window;
    window.resize(800, 700);
    auto *view = new ReaderView(note.id(), *store, &window);
    QList<QUrl> opened;
    // Takes the place of opening a browser, so links are only written down here.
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
    // At either end a further step changes nothing: 30 stays 30 and 14 stays 14.
    defaults.setDouble(ReaderPrefs::size, 30);
    view->larger();
    EXPECT_EQ(view->look().size, 30);
    defaults.setDouble(ReaderPrefs::size, 14);
    view->smaller();
    EXPECT_EQ(view->look().size, 14);
    // A stored size is read as it is, and only a step is held to the limits. From 40, smaller
    // gives 39, not a jump to 30.
    defaults.setDouble(ReaderPrefs::size, 40);
    EXPECT_EQ(view->look().size, 40);
    view->smaller();
    EXPECT_EQ(view->look().size, 39);
    // An unknown theme name reads as the app look instead of failing.
    defaults.setString(ReaderPrefs::theme, "mint");
    EXPECT_EQ(view->look().theme, "app");
    view->chooseLook(ReaderTheme::sepia);
    EXPECT_EQ(view->look().colors, "");
    // 0.969 is about 247 of 255; the tolerance of 0.002 is less than one such step.
    EXPECT_NEAR(view->windowColors().background.redF(), 0.969, 0.002);
    view->chooseLook(ReaderTheme::night);
    EXPECT_TRUE(view->windowColors().dark);
    const QString loaded = view->loadedHTML();
    view->reload();
    EXPECT_EQ(view->loadedHTML(), loaded) << "the same text doesn't reload the page";

    // Links leave for the browser; only web and mail addresses do.
    view->openLink(QUrl("https://example.org/x"));
    view->openLink(QUrl("file:///etc/passwd"));
    // Both links were passed in, and only the web address came out: the file address is dropped
    // without a call to `opener`.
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
        // Random colour gives three bytes a pixel that PNG can't shrink, so 1000 by 1000 pixels
        // come to about 3,000,000 bytes. The braces end `making` with the picture, so the waits
        // below aren't excused.
        QImage noise(1000, 1000, QImage::Format_RGB32);
        // The top byte is set to ff for each pixel; the random part is the colour alone.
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
    // The Markdown is only a few words, so a size over 2,000,000 bytes means the picture is inside
    // the HTML. `setHtml` of the web engine can't show content over 2 MB, so a page this large has
    // to get to `isReady` another way.
    EXPECT_GT(view->loadedHTML().toUtf8().size(), 2 * 1000 * 1000);
}

TEST_F(Reading, SharedItemsAreAnnouncedOnceAndImportedFromTheNotification)
{
    NotificationServer bus;
    if (!bus.ok())
        GTEST_SKIP() << "no private notification server";
    // Declared before the desk, which holds on to it, and so destroyed after it.
    NotificationCenter center(bus.connect());
    center.setCategories(SharedInbox::notificationCategories(false));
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
    // Added before `watch` begins, so this also covers an item that was already waiting when the
    // app starts to look.
    ASSERT_TRUE(inbox.add(item));
    desk.watch(inbox);
    ASSERT_TRUE(VellTest::waitFor([&] { return bus.notifications().size() == 1; }));
    EXPECT_EQ(bus.notifications()[0].body, "A thought");
    EXPECT_TRUE(bus.notifications()[0].actions.contains("saveAsRecipe"));
    // A change in the folder doesn't announce the same item again.
    VellTest::writeFile(inbox.folder() + "/unrelated.txt", "x");
    // Without a signal to wait for, the test gives a second announcement 800 ms to appear.
    VellTest::spin(std::chrono::milliseconds(800));
    EXPECT_EQ(bus.notifications().size(), 1);

    // Connected only now, so nothing is imported while the announcements are counted.
    QObject::connect(&center, &NotificationCenter::responded, &desk, &ReadingDesk::respond);
    bus.invoke(1, "default");
    ASSERT_TRUE(VellTest::waitFor([&] { return opened.size() == 1; }, std::chrono::seconds(20)));
    // The title becomes the heading and the text follows after an empty line.
    EXPECT_EQ(store->note(opened[0])->loadText(true), "# A thought\n\nWorth keeping.\n");
    // An imported item leaves the inbox, so it isn't offered again.
    EXPECT_TRUE(inbox.pending().isEmpty());
    EXPECT_TRUE(syncs.isEmpty());

    // Saved as a recipe instead: the note goes to the Trash and a recipe note takes its place.
    std::optional<std::optional<QUuid>> switched;
    // The outer optional tells whether the answer has come, the inner one whether it brought a
    // note. A single optional couldn't tell "not yet" from "no note".
    QObject::connect(&desk, &ReadingDesk::responded,
                     [&](const QUuid &, const std::optional<QUuid> &n) { switched = n; });
    // (A server closes a notification once it is answered: the second answer comes from a new one.)
    NotificationResponse asRecipe;
    // The item is named by its ID in capitals and without braces. It has already left the inbox,
    // so the desk must still know which note it made from it.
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
