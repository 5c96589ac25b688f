// Pictures added to notes and the search for pictures no note uses, on real folders.
#include <QBuffer>
#include <QFuture>
#include <QImage>
#include <QSignalSpy>

#include "StoreSupport.h"
#include "markdown/Attachments.h"
#include "markdown/ImageCache.h"
#include "markdown/ImageCleanup.h"
#include "markdown/MarkdownHighlighter.h"
#include "notes/LinkPath.h"
#include "notes/LockManager.h"
#include "platform/Clock.h"
#include "store/NoteFiles.h"

namespace {

// Encodes a plain green picture in memory with Qt's own writer. When Qt can't write the format the
// check is reported with its name, yet the function still returns whatever bytes there are.
QByteArray imageBytes(const char *format, int width = 4, int height = 3)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes;
}

// Qt writes no GIF: the smallest one there is.
QByteArray gif()
{
    return QByteArray::fromBase64("R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==");
}

// Dates a file back, by an hour unless told otherwise. The search passes over pictures changed in
// the last ten minutes, so a file a test has just written must be aged before it can be reported
// as unused.
void age(const QString &path, int seconds = 3600)
{
    NoteStoreTestAccess::setModified(path, QDateTime::currentDateTimeUtc().addSecs(-seconds));
}

// Gives each test a library folder of its own. Tests write their files under root first and then
// call open(), so that the load finds the notes; idOf() and unused() work on the store that open()
// leaves in the fixture.
class NoteImages : public ::testing::Test
{
protected:
    QString root = VellTest::homeRoot() + "/Library-" + QUuid::createUuid().toString(QUuid::Id128).left(8);
    std::unique_ptr<NoteStore> store;
    QStringList presented;

    // The clock's fixed time and time zone are static and would otherwise carry over into the next
    // test.
    void TearDown() override { Clock::reset(); }

    // Returns once the folder is loaded, so notes can be looked up by title straight away. The
    // store's own directory is root with "-iso" added, beside the library and not inside it. The
    // wait is checked with EXPECT because ASSERT can't be used in a function that returns a value.
    NoteStore &open()
    {
        store = std::make_unique<NoteStore>(root + "-iso");
        store->setErrorPresenter([this](const QString &m) { presented.append(m); });
        store->openFolder(root);
        EXPECT_TRUE(VellTest::waitFor([&] { return !store->isLoading(); }));
        return *store;
    }

    // The title must belong to a loaded note: the lookup's result is dereferenced without a check.
    QUuid idOf(const QString &title) { return StoreTest::byTitle(*store, title)->id(); }

    // Runs a new search on each call, so a test sees the files as they are at that moment. It
    // waits for the future first, since result() would block this thread until the search ends.
    UnusedImages unused()
    {
        QFuture<UnusedImages> future = store->noteFiles().findUnusedImages();
        EXPECT_TRUE(VellTest::waitFor([&] { return future.isFinished(); }));
        return future.result();
    }

    // Cuts the root and the slash after it from each path and keeps the order the search gave,
    // which tests compare too.
    QStringList unusedNames()
    {
        QStringList names;
        // The loop holds a reference to a member of the returned value, which keeps that whole
        // value alive until the loop ends.
        for (const QString &file : unused().files)
            names << file.mid(root.size() + 1);
        return names;
    }
};

} // namespace

TEST_F(NoteImages, PastedAndDroppedPicturesGoBesideTheNote)
{
    Clock::setTimeZone(QTimeZone::utc());
    // With no name given, the file is named after the time, so a fixed clock makes the name
    // predictable. It also makes the next pictures collide within the same second, which is what
    // brings out "-2" and "-3".
    Clock::setFixedNow(QDateTime(QDate(2025, 3, 5), QTime(10, 15, 30), QTimeZone::utc()));
    VellTest::writeFile(root + "/Trip Notes.md", "# Trip Notes\n");
    NoteStore &s = open();
    const QUuid trip = idOf("Trip Notes");
    const QByteArray png = imageBytes("PNG");

    EXPECT_EQ(s.noteFiles().attachImage(png, std::nullopt, trip).value(),
              "![](assets/Trip%20Notes/image-20250305-101530.png)");
    EXPECT_EQ(VellTest::readFile(root + "/assets/Trip Notes/image-20250305-101530.png"), png) << "stored as it came";
    EXPECT_EQ(s.noteFiles().attachImage(png, std::nullopt, trip).value(),
              "![](assets/Trip%20Notes/image-20250305-101530-2.png)");
    EXPECT_EQ(s.noteFiles().attachImage(png, std::nullopt, trip).value(),
              "![](assets/Trip%20Notes/image-20250305-101530-3.png)");
    // Each parenthesis becomes a space and the one at the end is trimmed, so "Plan (final)" turns
    // into "Plan  final" with two spaces. The link writes both as "%20%20", while the text in
    // brackets keeps them plain.
    EXPECT_EQ(s.noteFiles().attachImage(png, QString("Plan (final)"), trip).value(),
              "![Plan  final](assets/Trip%20Notes/Plan%20%20final.png)");

    struct Row
    {
        const char *name;
        QByteArray bytes;
        QString file;
    };
    const QList<Row> formats = {
        {"TIFF becomes PNG", imageBytes("TIFF"), "tiff.png"},
        {"BMP becomes PNG", imageBytes("BMP"), "bmp.png"},
        {"HEIC becomes JPEG", VellTest::heifPicture(false, 64, 48), "heic.jpg"},
        {"AVIF becomes PNG", VellTest::heifPicture(true, 64, 48), "avif.png"},
        {"GIF stays", gif(), "gif.gif"},
        {"JPEG stays", imageBytes("JPEG"), "jpeg.jpg"},
        {"WebP stays", imageBytes("WEBP"), "webp.webp"},
    };
    // The base name is passed as the picture's name and differs in each row, so no number is added
    // and the extension alone shows which format was stored.
    for (const Row &row : formats) {
        SCOPED_TRACE(row.name);
        const QString base = QFileInfo(row.file).completeBaseName();
        EXPECT_EQ(s.noteFiles().attachImage(row.bytes, base, trip).value(),
                  "![" + base + "](assets/Trip%20Notes/" + row.file + ")");
        // Reads the stored file back, since a right name alone wouldn't show that a converted
        // picture can be decoded.
        EXPECT_FALSE(QImage(root + "/assets/Trip Notes/" + row.file).isNull());
    }
}

TEST_F(NoteImages, RefusalsWriteNothing)
{
    VellTest::writeFile(root + "/Plain.md", "# Plain\n");
    NoteStore &s = open();
    EXPECT_EQ(s.noteFiles().attachImage("just some text", QString("x"), idOf("Plain")).error(),
              Attachments::message(Attachments::Failure::notAnImage));
    EXPECT_FALSE(QFileInfo::exists(root + "/assets")) << "not even the folder";
    // A note id the store doesn't know gives the same failure as a library without a folder,
    // tested below with the built-in notes.
    EXPECT_EQ(s.noteFiles().attachImage(imageBytes("PNG"), std::nullopt, QUuid::createUuid()).error(),
              Attachments::message(Attachments::Failure::noFolder));

    QDir().mkpath(root + "-builtin");
    NoteStore builtIn(root + "-builtin");
    builtIn.loadBuiltIn();
    EXPECT_EQ(builtIn.noteFiles().attachImage(imageBytes("PNG"), std::nullopt, builtIn.notes().first().id()).error(),
              Attachments::message(Attachments::Failure::noFolder));
}

// A link names its stored file exactly, whatever characters the note's and the picture's names
// hold: the editor finds the picture, and the clean-up sees it used.
TEST_F(NoteImages, LinksNameTheStoredFileExactly)
{
    // The file name and the title differ on purpose: the pictures' folder is named after the file,
    // "50% off #1", and not after "Sale".
    VellTest::writeFile(root + "/50% off #1.md", "# Sale\n");
    NoteStore &s = open();
    const QUuid sale = idOf("Sale");
    const QString link = s.noteFiles().attachImage(imageBytes("PNG"), QString("a%20b"), sale).value();
    // In the target "%" becomes "%25", a space "%20" and "#" "%23". The picture's name already
    // holds "%20", so it is written "a%2520b"; decoding once gives back the literal "a%20b" on
    // disk.
    EXPECT_EQ(link, "![a%20b](assets/50%25%20off%20%231/a%2520b.png)");
    // Takes what stands between the first "(" and the closing ")", which works because the text in
    // brackets has no parenthesis here.
    const QString target = link.mid(link.indexOf('(') + 1).chopped(1);
    const QString file = root + "/assets/50% off #1/a%20b.png";
    ASSERT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(LinkPath::resolve(target, root + "/50% off #1.md"), file);
    EXPECT_EQ(MarkdownHighlighter::imageURL(target, root + "/50% off #1.md"), QUrl::fromLocalFile(file));

    // The link has to be in the note and the picture old enough to be offered; otherwise the empty
    // result would come from the picture's age and not from the link.
    s.updateText(sale, "# Sale\n" + link + "\n", true);
    s.saveNow();
    age(file);
    EXPECT_TRUE(unused().files.isEmpty());
}

TEST_F(NoteImages, NamesMappingAndSniffing)
{
    const QDateTime when(QDate(2025, 3, 5), QTime(10, 15, 30), QTimeZone::utc());
    // Characters that can't stay become spaces, so "a/b:c\nd" gives "a b c d". "###" leaves
    // nothing and falls back to the name made from the time, and 200 letters are cut to 80.
    const QList<std::pair<std::optional<QString>, QString>> names = {
        {std::nullopt, "image-20250305-101530"},   {QString("Plan (final)"), "Plan  final"},
        {QString("###"), "image-20250305-101530"}, {QString("a/b:c\nd"), "a b c d"},
        {QString(200, 'x'), QString(80, 'x')},
    };
    for (const auto &[name, base] : names)
        EXPECT_EQ(Attachments::imageFileBase(name, when), base) << name.value_or("(none)").toStdString();

    // The prefix is replaced only as a whole path component: "/VellCloud" and what lies below it
    // map to the synced directory, while "/VellCloudX" stays as it is. A web address stays too,
    // even when its path starts the same way.
    const QString synced = Attachments::syncedDirectory();
    EXPECT_EQ(Attachments::localPath("/VellCloud/Work/Plan.md"), synced + "/Work/Plan.md");
    EXPECT_EQ(Attachments::localPath("/VellCloud"), synced);
    EXPECT_EQ(Attachments::localPath("/VellCloudX/a.png"), "/VellCloudX/a.png");
    EXPECT_EQ(MarkdownHighlighter::imageURL("assets/Plan/x%20y.png", QString("/VellCloud/Work/Plan.md")),
              QUrl::fromLocalFile(synced + "/Work/assets/Plan/x y.png"))
        << "the editor finds a synced note's picture where it is";
    EXPECT_EQ(Attachments::localPath("/home/a.png"), "/home/a.png");
    EXPECT_EQ(Attachments::localURL(QUrl("https://x.org/VellCloud/a.png")), QUrl("https://x.org/VellCloud/a.png"));

    // Samples with zero bytes are given their length, as a plain C string would end at the first
    // zero. The literals are split after "\x1c" because the "f" of "ftyp" would be read as another
    // hex digit.
    const QList<std::pair<QByteArray, std::optional<QString>>> sniffed = {
        {imageBytes("PNG"), QString("png")},
        {imageBytes("JPEG"), QString("jpg")},
        {gif(), QString("gif")},
        {QByteArray("RIFF\0\0\0\0WEBPVP8 ", 16), QString("webp")},
        {QByteArray("\0\0\0\x1c"
                    "ftypavif",
                    12),
         QString("avif")},
        {QByteArray("\0\0\0\x1c"
                    "ftypheic",
                    12),
         QString("heic")},
        {"<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"/>", QString("svg")},
        {"abc", std::nullopt},
        {"plain words", std::nullopt},
    };
    for (const auto &[bytes, extension] : sniffed)
        EXPECT_EQ(Attachments::sniffedExtension(bytes), extension) << bytes.left(12).toHex().toStdString();
}

TEST_F(NoteImages, UnusedPicturesAreFoundAndTrashed)
{
    // Holds one link of each kind that counts as use: a picture, a plain link, an HTML tag with an
    // upper-case attribute and single quotes, a reference definition, escaped parentheses, and a
    // link inside a code fence.
    VellTest::writeFile(root + "/My Note.md",
                        "# My Note\n![](assets/My%20Note/a.png)\n[plain](assets/x/link.png)\n"
                        "<img SRC='assets/x/tag.png'>\n[ref]: assets/x/ref.png\n![](assets/x/paren\\(1\\).png)\n"
                        "```\n![](assets/x/fenced.png)\n```\n");
    VellTest::writeFile(root + "/Other.md", "# Other\nnothing here\n");
    const QStringList used = {"assets/My Note/a.png", "assets/x/link.png",     "assets/x/tag.png",
                              "assets/x/ref.png",     "assets/x/paren(1).png", "assets/x/fenced.png"};
    // The folder name matches in capitals too. "top.png" lies outside an assets folder and
    // "notes.txt" is no picture, so neither is expected among the results, though no note links to
    // them.
    const QStringList unusedFiles = {"assets/x/B.png", "assets/x/a.png", "ASSETS/y/c.jpg"};
    for (const QString &file : used + unusedFiles + QStringList{"top.png", "assets/x/notes.txt"}) {
        VellTest::writeFile(root + "/" + file, "x");
        age(root + "/" + file);
    }
    VellTest::writeFile(root + "/assets/x/fresh.png", "just pasted"); // inside the ten minutes
    NoteStore &s = open();
    EXPECT_EQ(unusedNames(), (QStringList{"ASSETS/y/c.jpg", "assets/x/B.png", "assets/x/a.png"}))
        << "upper case first: plain string order";
    // Each of the three files holds the single byte "x".
    EXPECT_EQ(unused().bytes, 3);

    // The spy must exist before the pictures are moved, or it would miss the signal. One call
    // sends one signal for the whole batch, not one for each file.
    QSignalSpy told(&ImageCache::shared(), &ImageCache::imagesLoaded);
    const QStringList files = unused().files;
    EXPECT_EQ(s.noteFiles().trashImages(files + QStringList{root + "/assets/x/gone.png"}), 3)
        << "one that can't move is skipped";
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told.first().first().toString(), "files");
    for (const QString &file : files)
        EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(unused().isEmpty());
    EXPECT_EQ(s.noteFiles().trashImages({}), 0);
    EXPECT_EQ(told.size(), 1) << "nothing moved, nothing told";
}

// Links written before "%" was encoded name their file literally; the clean-up keeps it for either
// reading of the link.
TEST_F(NoteImages, APictureAnyLinkReachesIsUsed)
{
    // "a%20b.png" can be read literally or decoded to "a b.png", so both files are kept. The "%"
    // in "50%.png" starts no valid escape, and that name is matched as written.
    VellTest::writeFile(root + "/Old.md", "# Old\n![](assets/Old/a%20b.png)\n![](assets/Old/50%.png)\n");
    for (const char *name : {"a%20b.png", "50%.png", "a b.png"}) {
        VellTest::writeFile(root + "/assets/Old/" + name, "x");
        age(root + "/assets/Old/" + name);
    }
    open();
    EXPECT_TRUE(unusedNames().isEmpty()) << "a%20b.png and a b.png are both reached by the first link";
}

// A note whose text can't be read now (locked, not downloaded, unreadable) may use any picture:
// while there is one, nothing is offered.
TEST_F(NoteImages, NothingIsOfferedWhileANoteCantBeRead)
{
    // The store isn't given this key, so it finds the note locked and can't see the link inside.
    const QByteArray key(32, 'k');
    const QString sealed = LockManager::seal("# Secret\n![](assets/shared/s.png)", "Secret", key).value();
    VellTest::writeFile(root + "/Secret.md", sealed.toUtf8());
    VellTest::writeFile(root + "/assets/shared/s.png", "x");
    VellTest::writeFile(root + "/assets/Other/o.png", "x");
    // Both pictures are old enough to be offered, so the empty result below is due to the
    // unreadable note alone.
    age(root + "/assets/shared/s.png");
    age(root + "/assets/Other/o.png");
    NoteStore &s = open();
    const UnusedImages found = unused();
    EXPECT_TRUE(found.isEmpty());
    EXPECT_EQ(found.unreadableNotes, 1);

    // With the locked note open, its plain text counts like any other.
    QList<Note> notes = s.notes();
    const QUuid secret = idOf("Secret");
    // Calls the scan directly, handing it the note's plain text by id. Now no note counts as
    // unreadable, "s.png" is used through the link, and "o.png" is left as the one unused picture.
    const UnusedImages unlocked
        = ImageCleanup::scan(notes, root, Clock::now(), {{secret, "# Secret\n![](assets/shared/s.png)"}});
    EXPECT_EQ(unlocked.unreadableNotes, 0);
    EXPECT_EQ(unlocked.files, QStringList{root + "/assets/Other/o.png"});
}

TEST_F(NoteImages, TheBuiltInLibraryHasNoPictures)
{
    QDir().mkpath(root + "-builtin");
    store = std::make_unique<NoteStore>(root + "-builtin");
    store->loadBuiltIn();
    // Doesn't go through unused(), which would wait and so hide a late answer: here the future
    // must be finished when it is returned.
    QFuture<UnusedImages> future = store->noteFiles().findUnusedImages();
    ASSERT_TRUE(future.isFinished()) << "answered at once";
    EXPECT_TRUE(future.result().isEmpty());
}
