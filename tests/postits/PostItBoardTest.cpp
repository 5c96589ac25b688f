/*
 * Checks where post-its are placed, how they are coloured, how their list is stored, and how the
 * board ties them to notes. The layout and colour tests need no store; the board tests share a
 * fixture with volatile defaults, a note store and a count of writes to the list's key. A board
 * reads its list from those defaults and writes changes back, so a second board on the same
 * defaults sees what the first one left. Notes are named by keys, "file:" and a path for notes of
 * an opened folder, and the tests follow such a key through showing, moving, rekeying and closing.
 */
#include <QDir>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/Colors.h"
#include "platform/VolatileDefaults.h"
#include "postits/PostItBoard.h"
#include "postits/PostItLayout.h"
#include "store/NoteStore.h"

namespace {

const QRectF screen(0, 0, 1440, 900);
const QSizeF size(300, 260);

// Places post-its one after another, each with the frames before it as taken, and returns the
// last. The count starts at 1; 0 would give an empty rectangle.
QRectF nth(int count)
{
    QList<QRectF> frames;
    QRectF last;
    for (int i = 0; i < count; ++i) {
        last = PostItLayout::place(size, frames, screen);
        frames << last;
    }
    return last;
}

QString hex(const QColor &c)
{
    return Colors::hexString(Colors::hexValue(c));
}

} // namespace

// Screen coordinates grow downward here, so the cascade's rows are counted from the top edge.
TEST(PostItLayout, CascadesFromTheTopRightAndRestartsColumns)
{
    struct Row
    {
        // Which post-it in the series, counted from 1. The first sits 24 from the top and right
        // edges: 1440 - 300 - 24 = 1116. Each next one goes 28 left and 28 down, so the 22nd is at
        // 1116 - 588 = 528 and 24 + 588 = 612. One more step would end at the screen's bottom
        // edge, so the 23rd starts again at the top, at 940. From the 41st on the origin stays the
        // same, so later post-its lie on top of each other.
        int n;
        QPointF origin;
    } rows[] = {
        {1, {1116, 24}}, {2, {1088, 52}},  {3, {1060, 80}},  {22, {528, 612}},
        {23, {940, 24}}, {41, {436, 528}}, {42, {436, 528}}, {50, {436, 528}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.n);
        EXPECT_EQ(nth(r.n), QRectF(r.origin, size));
    }
}

TEST(PostItLayout, OnlyNearOriginsTakeTheCandidate)
{
    const QRectF first(1116, 24, 300, 260);
    struct Row
    {
        const char *name;
        QRectF frame;
        // Whether this frame alone pushes the new post-it off the first origin. It does when the
        // two origins are less than 8 apart on both axes; size and overlap play no part.
        bool blocks;
    } rows[] = {
        {"7.9 away on both axes", first.translated(7.9, -7.9), true},
        {"8 away across", first.translated(8, 0), false},
        {"8 away down", first.translated(0, 8), false},
        {"another size at the origin", QRectF(1116, 24, 100, 100), true},
        {"overlapping, another origin", first.translated(50, 50), false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const QRectF placed = PostItLayout::place(size, {r.frame}, screen);
        EXPECT_EQ(placed.topLeft() != first.topLeft(), r.blocks);
    }
    // Every edge comes from the screen rectangle, wherever it sits.
    EXPECT_EQ(PostItLayout::place(size, {}, QRectF(100, 40, 1000, 700)), QRectF(776, 64, 300, 260));
}

TEST(PostItColor, NamesTitlesAndThemes)
{
    // Stored names match by exact case, and an unknown one gives no colour instead of a default.
    EXPECT_EQ(PostItColor::fromRawValue("yellow"), PostItColor(PostItColor::yellow));
    EXPECT_FALSE(PostItColor::fromRawValue("Yellow"));
    EXPECT_FALSE(PostItColor::fromRawValue("orange"));
    EXPECT_EQ(PostItColor(PostItColor::graphite).title(), "Graphite");
    // Graphite is where the cycle wraps back to yellow.
    EXPECT_EQ(PostItColor(PostItColor::graphite).next(), PostItColor::yellow);
    EXPECT_EQ(hex(PostItColor(PostItColor::blue).swatch()), "#DDEEFF");

    const Theme dark = PostItColor(PostItColor::blue).theme(true);
    EXPECT_EQ(dark.id(), "postit-blue-dark");
    EXPECT_TRUE(dark.isDark());
    EXPECT_EQ(hex(dark.editorBG()), "#1F2E40");
    EXPECT_EQ(hex(dark.text()), "#ECEAE6");
    EXPECT_EQ(hex(dark.accent()), "#7DB7F5");
    // Derived shades are compared with a fresh mix, not a fixed hex: the dark theme mixes white
    // into its background, the light one black.
    EXPECT_EQ(hex(dark.sidebarBG()), hex(PostItColor::mixed(dark.editorBG(), Qt::white, 0.08)));

    const Theme light = PostItColor(PostItColor::yellow).theme(false);
    EXPECT_EQ(hex(light.editorBG()), "#FFF4B8");
    EXPECT_EQ(hex(light.text()), "#2B2A28");
    EXPECT_EQ(hex(light.accent()), "#B7791F");
    EXPECT_NEAR(light.highlight().alphaF(), 0.25, 0.01);
    EXPECT_EQ(hex(light.codeBG()), hex(PostItColor::mixed(QColor(0xFF, 0xF4, 0xB8), Qt::black, 0.05)));
    // Muted list text must stay readable on its own background, and the secondary text takes the
    // same colour, so changing one affects both.
    EXPECT_GE(Colors::contrast(light.listMuted(), light.listBG()), 4.5);
    EXPECT_EQ(hex(light.secondary()), hex(light.listMuted()));
}

TEST(PostItBoard, StoredFormIsReadAndWritten)
{
    const PostItBoard::Spot spot{"file:/Notes/Post-its/Shopping.md", QRectF(1116, 616, 300, 260), PostItColor::yellow};
    // The exact bytes matter here: the order of the fields, and the frame as origin, then size.
    EXPECT_EQ(*PostItBoard::encode({spot}),
              R"([{"key":"file:/Notes/Post-its/Shopping.md","frame":[[1116,616],[300,260]],"color":"yellow"}])");
    // Reading is looser than writing: fields may come in another order, unknown ones are skipped,
    // and fractions are kept.
    const auto read = PostItBoard::decode(R"([{"color":"pink","extra":1,"frame":[[1.5,2],[3,4]],"key":"note:A"}])");
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, (QList<PostItBoard::Spot>{{"note:A", QRectF(1.5, 2, 3, 4), PostItColor::pink}}));
    // Text that isn't JSON, an unknown colour, a missing colour and a key that isn't a string each
    // make the read fail, with no partly filled spot.
    for (const char *bad :
         {"not json", R"([{"key":"k","frame":[[0,0],[1,1]],"color":"orange"}])",
          R"([{"key":"k","frame":[[0,0],[1,1]]}])", R"([{"key":1,"frame":[[0,0],[1,1]],"color":"blue"}])"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(PostItBoard::decode(bad));
    }
    // JSON has no infinity, so a frame that holds one can't be encoded.
    EXPECT_FALSE(PostItBoard::encode({{"k", QRectF(qInf(), 0, 1, 1), PostItColor::blue}}));
}

// Gives each test its own defaults and store. The store is made on demand, and builtIn() or
// folder() replaces the one before, so a reference from an earlier call must not be used
// afterwards.
class PostItBoardStore : public ::testing::Test
{
protected:
    VolatileDefaults defaults;
    std::unique_ptr<NoteStore> store;
    int writes = 0;

    void SetUp() override
    {
        // Counts changes of the list's key alone, so that tests can tell a real write from a call
        // that changed nothing.
        QObject::connect(&defaults, &Defaults::changed, [this](const QString &key) {
            if (key == PostItBoard::storageKey)
                ++writes;
        });
    }

    NoteStore &builtIn()
    {
        store = std::make_unique<NoteStore>(VellTest::homeRoot() + "/iso");
        return *store;
    }

    NoteStore &folder(const QString &root)
    {
        store = std::make_unique<NoteStore>(VellTest::homeRoot() + "/iso");
        store->openFolder(root);
        // Notes can be looked up by key only once the folder has been read, so the files must be
        // written before this call.
        EXPECT_TRUE(VellTest::waitFor([&] { return !store->isLoading(); }));
        return *store;
    }
};

TEST_F(PostItBoardStore, AnUnreadableListStartsEmptyAndIsReplacedByTheNextChange)
{
    defaults.setData(PostItBoard::storageKey, R"([{"key":"k","frame":[[0,0],[1,1]],"color":"orange"}])");
    PostItBoard board(defaults);
    EXPECT_TRUE(board.spots().isEmpty());
    EXPECT_FALSE(board.hidden());
    EXPECT_FALSE(board.focusKey());
    NoteStore &s = builtIn();
    const Note note = s.create("# Plan", QString());
    board.show(note, std::nullopt, PostItBoard::fallbackScreen, s);
    // A second board on the same defaults shows that the new list was stored, not just held in
    // memory.
    PostItBoard again(defaults);
    ASSERT_EQ(again.spots().size(), 1);
    EXPECT_EQ(again.spots()[0].frame, QRectF(1116, 24, 300, 260));
    EXPECT_EQ(again.spots()[0].color, PostItColor::yellow);
}

TEST_F(PostItBoardStore, ShowingANoteAlreadyUp)
{
    NoteStore &s = builtIn();
    PostItBoard board(defaults);
    const Note note = s.create("# One", QString());
    board.show(note, std::nullopt, PostItBoard::fallbackScreen, s);
    board.setHidden(true);
    // Taken after hiding, so only what the next calls write is counted.
    const int before = writes;
    // No colour and no screen: the post-it keeps its own, comes back into view and takes the
    // focus, and the stored list is untouched.
    board.show(note, std::nullopt, std::nullopt, s);
    EXPECT_EQ(writes, before);
    EXPECT_FALSE(board.hidden());
    EXPECT_EQ(board.focusKey(), board.key(note, s));
    board.show(note, PostItColor::green, std::nullopt, s);
    EXPECT_EQ(writes, before + 1);
    ASSERT_EQ(board.spots().size(), 1);
    EXPECT_EQ(board.spots()[0].color, PostItColor::green);
    // The next colour follows the last post-it opened; with none it is yellow.
    EXPECT_EQ(board.nextColor(), PostItColor::purple);
}

TEST_F(PostItBoardStore, NewPostItsGoToTheirFolder)
{
    {
        // The built-in store keeps the new note at the top level and makes no folder. The block
        // ends this board before folder() replaces its store.
        NoteStore &s = builtIn();
        PostItBoard board(defaults);
        const Note made = board.newPostIt(QString(), std::nullopt, PostItBoard::fallbackScreen, s);
        EXPECT_EQ(made.folderPath(), QString());
        EXPECT_TRUE(s.folders().isEmpty());
        EXPECT_EQ(board.focusKey(), board.key(made, s));
        EXPECT_TRUE(board.isUp(made, s));
    }
    const QString root = VellTest::homeRoot() + "/Library";
    VellTest::writeFile(root + "/Alpha.md", "# Alpha");
    NoteStore &s = folder(root);
    PostItBoard board(defaults);
    // Clears the post-it the first board left in the shared defaults; otherwise the cascade and
    // the colours below would start one further on.
    board.setSpots({});
    const Note made = board.newPostIt(QString(), std::nullopt, PostItBoard::fallbackScreen, s);
    EXPECT_EQ(made.folderPath(), PostItBoard::folder);
    EXPECT_TRUE(QFileInfo(root + "/Post-its").isDir());
    EXPECT_EQ(board.key(made, s), "file:" + *made.fileURL());
    const Note second = board.newPostIt(QString(), std::nullopt, PostItBoard::fallbackScreen, s);
    EXPECT_EQ(second.folderPath(), PostItBoard::folder);
    // One step along the cascade from (1116, 24), and the colour after the first post-it's yellow.
    EXPECT_EQ(board.spots()[1].frame.topLeft(), QPointF(1088, 52));
    EXPECT_EQ(board.spots()[1].color, PostItColor::pink);
}

TEST_F(PostItBoardStore, ClosingDeletesOnlyBlankPostItNotesThatWereUp)
{
    const QString root = VellTest::homeRoot() + "/Library";
    VellTest::writeFile(root + "/Post-its/Blank.md", "  \n\t");
    VellTest::writeFile(root + "/Top.md", "  \n\t");
    VellTest::writeFile(root + "/Work/Blank.md", "  \n\t");
    VellTest::writeFile(root + "/Post-its/Words.md", "x");
    VellTest::writeFile(root + "/Post-its/Stray.md", "");
    NoteStore &s = folder(root);
    PostItBoard board(defaults);
    const auto keyOf = [&](const QString &rel) {
        return "file:" + QDir::cleanPath(root + "/" + rel);
    };
    struct Row
    {
        const char *file;
        // Whether closing also removes the file. White space counts as blank, and a blank note
        // goes from the post-it folder or the top level, but not from another folder.
        bool deleted;
    } rows[] = {{"Post-its/Blank.md", true}, {"Top.md", true}, {"Work/Blank.md", false}, {"Post-its/Words.md", false}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.file);
        const auto note = board.note(keyOf(r.file), s);
        ASSERT_TRUE(note);
        board.show(*note, std::nullopt, PostItBoard::fallbackScreen, s);
        board.close(keyOf(r.file), s);
        EXPECT_FALSE(board.isUp(*note, s));
        EXPECT_EQ(!QFileInfo::exists(root + "/" + r.file), r.deleted);
    }
    // A key with no post-it up never deletes its note, whoever asks.
    board.close(keyOf("Post-its/Stray.md"), s);
    EXPECT_TRUE(QFileInfo::exists(root + "/Post-its/Stray.md"));
    EXPECT_TRUE(board.note(keyOf("Post-its/Stray.md"), s));
}

TEST_F(PostItBoardStore, KeysMovesAndRekeys)
{
    const QString root = VellTest::homeRoot() + "/Library";
    VellTest::writeFile(root + "/Alpha.md", "# Alpha");
    NoteStore &s = folder(root);
    PostItBoard board(defaults);
    const QString key = "file:" + QDir::cleanPath(root + "/Alpha.md");
    EXPECT_TRUE(board.note(key, s));
    // Paths match by case, a "note:" key needs a valid id, and an unknown prefix finds nothing.
    EXPECT_FALSE(board.note("file:" + QDir::cleanPath(root + "/alpha.md"), s));
    EXPECT_FALSE(board.note("note:not-a-uuid", s));
    EXPECT_FALSE(board.note("other:x", s));

    // The same key twice: the first entry's frame is the one that counts, as moving to (1, 2)
    // below is no change and writes nothing.
    board.setSpots(
        {{key, QRectF(1, 2, 300, 260), PostItColor::blue}, {key, QRectF(5, 6, 300, 260), PostItColor::pink}});
    int before = writes;
    board.move(key, QRectF(1, 2, 300, 260));
    EXPECT_EQ(writes, before);
    board.move(key, QRectF(10, 20, 300, 260));
    EXPECT_EQ(writes, before + 1);
    EXPECT_EQ(board.spots()[0].frame, QRectF(10, 20, 300, 260));
    board.rekey(key, key);
    EXPECT_EQ(writes, before + 1);
    board.rekey(key, "file:/elsewhere.md");
    EXPECT_EQ(board.spots()[0].key, "file:/elsewhere.md");
    // Back to the real path, so that close() acts on Alpha.md. One close leaves no spot for the
    // key, and the file stays because it has text.
    board.rekey("file:/elsewhere.md", key);
    board.close(key, s);
    EXPECT_TRUE(board.spots().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(root + "/Alpha.md"));
}
