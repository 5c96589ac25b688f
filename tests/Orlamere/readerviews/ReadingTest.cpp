#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QToolButton>
#include <gtest/gtest.h>

#include "../../reader/PageServer.h"
#include "../../reminders/NotificationServer.h"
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
    const auto nothing = clipped(server.url("/loaf.png"));
    ASSERT_TRUE(std::holds_alternative<ArticleClipper::Failure>(nothing));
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

TEST_F(Reading, SharedItemsAreAnnouncedOnceAndImportedFromTheNotification)
{
    NotificationServer bus;
    if (!bus.ok())
        GTEST_SKIP() << "no private notification server";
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
    ASSERT_TRUE(inbox.add(item));
    desk.watch(inbox);
    ASSERT_TRUE(VellTest::waitFor([&] { return bus.notifications().size() == 1; }));
    EXPECT_EQ(bus.notifications()[0].body, "A thought");
    EXPECT_TRUE(bus.notifications()[0].actions.contains("saveAsRecipe"));
    // A change in the folder doesn't announce the same item again.
    VellTest::writeFile(inbox.folder() + "/unrelated.txt", "x");
    VellTest::spin(std::chrono::milliseconds(800));
    EXPECT_EQ(bus.notifications().size(), 1);

    QObject::connect(&center, &NotificationCenter::responded, &desk, &ReadingDesk::respond);
    bus.invoke(1, "default");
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
