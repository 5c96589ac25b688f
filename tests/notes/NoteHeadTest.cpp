/*
 * Checks how the text of a note is boiled down to a title, a snippet and a preview, and how these
 * are stored. The early tests compare tables of texts with the strings a Note shows, or with the
 * fields Note::Head::of cuts from the text. Later ones take such a head to JSON and back, and
 * through a Note into its snapshot, where it must equal a head made afresh. The expected strings
 * depend on the text and the file name, not on the random id or the current time.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "notes/LockManager.h"
#include "notes/Note.h"

namespace {

// One row: the raw text and file name go in, and the other three are what the note must show for
// them.
struct HeadCase
{
    const char *text;
    const char *file; // nullptr: no file
    const char *title;
    const char *snippet;
    const char *preview;
};

} // namespace

TEST(NoteHead, TitleSnippetAndPreview)
{
    // A file's stem is the title, and a first line equal to it but for case or heading mark is
    // dropped from the rest: "ideas" vanishes for Ideas.md but stays for Plans.md. Without a file
    // the first line is the title and still opens the preview. Empty lines at the start are
    // skipped, while a line of spaces counts as a first line with no title. CRLF and U+2028 both
    // end a line.
    const HeadCase cases[] = {
        {"# Groceries\nMilk\n- [ ] Eggs", nullptr, "Groceries", "Milk \u00b7 \u2610 Eggs",
         "Groceries Milk \u2610 Eggs"},
        {"# Groceries\nMilk\n- [ ] Eggs", "Groceries.md", "Groceries", "Milk \u00b7 \u2610 Eggs", "Milk \u2610 Eggs"},
        {"ideas\nfirst idea", "Ideas.md", "Ideas", "first idea", "first idea"},
        {"ideas\nfirst idea", "Plans.md", "Plans", "ideas \u00b7 first idea", "ideas first idea"},
        {"Call mom\nAt 5", nullptr, "Call mom", "At 5", "Call mom At 5"},
        {"#\ntext", nullptr, "Untitled", "text", "# text"},
        {"#tag words\nmore", nullptr, "#tag words", "more", "#tag words more"},
        {"####### seven", nullptr, "####### seven", "", "####### seven"},
        {"\n\nHello", nullptr, "Hello", "", "Hello"},
        {"   \nbody", nullptr, "Untitled", "body", "body"},
        {"   \nbody", "Stem.md", "Stem", "body", "body"},
        {"  ## Spaced  \r\nnext\u2028after", nullptr, "Spaced", "next \u00b7 after", "Spaced next after"},
    };
    for (const HeadCase &c : cases) {
        // Stays empty for a null name, since a note without a file takes its title from the text.
        std::optional<QString> file;
        if (c.file)
            file = QString("/notes/") + c.file;
        const Note note(QUuid::createUuid(), QString::fromUtf8(c.text), QDateTime::currentDateTimeUtc(), std::nullopt,
                        file);
        EXPECT_EQ(note.title(), QString::fromUtf8(c.title)) << c.text;
        EXPECT_EQ(note.snippet(), QString::fromUtf8(c.snippet)) << c.text;
        EXPECT_EQ(note.filePreview(), QString::fromUtf8(c.preview)) << c.text;
    }
}

// A byte order mark opening a text (files from other systems carry one) is no character of its
// title, snippet or preview, and the snippet's separators stay between the items.
TEST(NoteHead, AByteOrderMarkIsNotShown)
{
    const QString bom(QChar(QChar::ByteOrderMark));
    // The shapes differ in where the title comes from, so a mark left in place would show up in a
    // different field for each: a heading hidden behind it, a plain first line, an empty line that
    // no longer looks empty.
    const char *texts[] = {
        "\U0001F513\nbrask-locked:v1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\nmore",
        "# Plan\nsteps",
        "first\nsecond\nthird",
        "\nafter an empty line",
    };
    for (const char *raw : texts) {
        const QString text = QString::fromUtf8(raw);
        // Both ways are needed because the file's stem replaces the first line as title, which
        // moves that line into the snippet.
        for (const std::optional<QString> &file : {std::optional<QString>(), std::optional<QString>("/notes/F.md")}) {
            SCOPED_TRACE(raw);
            const QDateTime now = QDateTime::currentDateTimeUtc();
            const Note plain(QUuid::createUuid(), text, now, std::nullopt, file);
            const Note marked(QUuid::createUuid(), bom + text, now, std::nullopt, file);
            EXPECT_EQ(marked.title(), plain.title());
            EXPECT_EQ(marked.snippet(), plain.snippet());
            EXPECT_EQ(marked.filePreview(), plain.filePreview());
        }
    }
    // Read from the head directly, to see that the dot stands between the first two items and none
    // comes before the first.
    EXPECT_EQ(Note::Head::of(bom + "\U0001F513\nbrask").snippetAll, QString::fromUtf8("\U0001F513 \u00b7 brask"));
}

TEST(NoteHead, FirstLineFields)
{
    // No space follows the hash, so this is a tag and not a heading: firstStripped loses the mark
    // all the same, but headingTitle stays absent.
    const Note::Head h = Note::Head::of(QStringLiteral("#tag words\nx"));
    EXPECT_EQ(h.first, "#tag words");
    EXPECT_EQ(h.firstStripped, "tag words");
    EXPECT_FALSE(h.headingTitle.has_value());
    EXPECT_FALSE(h.lockedTitle.has_value());
    // A heading without words has a title that is present and empty, which is not the same as
    // having no heading.
    EXPECT_EQ(Note::Head::of(QStringLiteral("## ")).headingTitle, "");
}

TEST(NoteHead, SummaryItems)
{
    // A Markdown line and the item it leaves; an empty item means that the line adds nothing.
    // Which marks are read after which matters: "## - list" loses both marks, but "- [x] > kept"
    // keeps its quote mark and "> - [ ] quoted" its list mark.
    const std::pair<const char *, const char *> cases[] = {
        {"---", ""},
        {"***", ""},
        {"1. Buy", "Buy"},
        {"> said", "said"},
        {"**bold** and _it_", "bold and it"},
        {"snake_case", "snake_case"},
        {"[Docs](docs.md)", "Docs"},
        {"- [x] Paid", "\u2611 Paid"},
        {"* [X]   Done", "\u2611 Done"},
        {"+ [ ] Open", "\u2610 Open"},
        {"### Sub", "Sub"},
        {"~~gone~~ ==mark== `code`", "gone mark code"},
        {"- item", "item"},
        {"```swift", ""},
        // White space and digits beyond ASCII after the marks; marks read one after another.
        {"#\u3000Wide", "Wide"},
        {"2.\u00a0Two", "Two"},
        {"\u0661. Arabic", "Arabic"},
        {"- [ ]\u00a0Open", "\u2610 Open"},
        {"- [x] > kept", "\u2611 > kept"},
        {"> - [ ] quoted", "- [ ] quoted"},
        {"## - list", "list"},
        {"[a]**(b)", "a"}, // a link once the emphasis is gone
    };
    // The line "T" takes the place of the first line, so previewRest holds the item under test
    // alone.
    for (const auto &[line, item] : cases)
        EXPECT_EQ(Note::Head::of(QString("T\n") + QString::fromUtf8(line)).previewRest, QString::fromUtf8(item))
            << line;

    // Code inside a fence is summarised, the fence lines are not.
    EXPECT_EQ(Note::Head::of(QStringLiteral("T\n```\nlet x\n```\nafter")).snippetRest,
              QString::fromUtf8("let x \u00b7 after"));
}

TEST(NoteHead, SummaryLimits)
{
    QString ten = "Title";
    for (int i = 1; i <= 10; ++i)
        ten += QString("\nline%1").arg(i);
    const Note::Head h = Note::Head::of(ten);
    // Six items at most: line7 to line10 are left out.
    EXPECT_EQ(h.previewRest, "line1 line2 line3 line4 line5 line6");
    // The title takes one of the six places here, so the list ends one line earlier than in
    // previewRest.
    EXPECT_EQ(h.previewAll, "Title line1 line2 line3 line4 line5");

    // Cut at 220 user-perceived characters, not code units.
    const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    // One family is a single perceived character made of 8 code units (three pairs and two
    // joiners), so the cut must fall after 220 * 8 = 1760 units and never inside a family.
    QString longLine;
    for (int i = 0; i < 300; ++i)
        longLine += family;
    const Note::Head cut = Note::Head::of("T\n" + longLine);
    EXPECT_EQ(cut.previewRest, longLine.left(220 * family.size()));
    const Note::Head ascii = Note::Head::of("T\n" + QString(300, 'a'));
    EXPECT_EQ(ascii.previewRest.size(), 220);

    // Only the first 40 non-empty lines are looked at.
    QString fences = "T";
    for (int i = 0; i < 45; ++i)
        fences += "\n---";
    fences += "\nlate";
    EXPECT_EQ(Note::Head::of(fences).previewRest, "");
}

TEST(NoteHead, RecordKeys)
{
    Note::Head head = Note::Head::of(QStringLiteral("# A\nb"));
    const QJsonObject o = head.toJson();
    // QJsonObject returns its keys sorted. There is no lockedTitle among them because an absent
    // value is not written.
    EXPECT_EQ(o.keys(),
              (QStringList{"first", "firstStripped", "headingTitle", "previewAll", "previewRest", "snippetAll",
                           "snippetRest"}));
    auto back = Note::Head::fromJson(o);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, head);

    // Works on a copy. Losing an optional key reads as an absent value, while losing one of the
    // plain texts makes the whole record fail to read.
    QJsonObject bare = o;
    bare.remove("headingTitle");
    auto noHeading = Note::Head::fromJson(bare);
    ASSERT_TRUE(noHeading.ok());
    EXPECT_FALSE(noHeading->headingTitle.has_value());
    EXPECT_FALSE(noHeading->lockedTitle.has_value());
    bare.remove("previewRest");
    EXPECT_FALSE(Note::Head::fromJson(bare).ok());
}

// A note keeps its head packed: every text of it comes back as it was made, absent, empty or not,
// whatever the texts share.
TEST(NoteHead, KeptHeadGivesBackEveryText)
{
    // 2 + 3000 * 5 = 15002 characters, so a first line far longer than the summaries cut from it
    // must also come back whole.
    QString longFirst = "# ";
    for (int i = 0; i < 3000; ++i)
        longFirst += "word ";
    // Lone surrogates are here because a round trip through UTF-8 would replace them. The runs of
    // x are measured against a limit of 220: after 217 a separator of three characters just fits,
    // after 218 two of its characters do, after 219 only one.
    const QString texts[] = {
        "",
        "#\ntext",
        "# Plan\n#work #area/x\n## Step one\nplan meeting garden plan meeting garden plan meeting garden plan "
        "meeting garden plan meeting garden plan meeting garden plan meeting garden plan meeting garden plan meeting "
        "garden plan meeting garden\n- [ ] call @today",
        "same\nsame\nsame",
        QString::fromUtf8("\U0001F468\u200D\U0001F469 family\nn\u00e4chste Zeile \u00b7 mit Punkt"),
        QString("lone ") + QChar(0xD800) + " surrogate\nnext" + QChar(0xDC00),
        longFirst + "\nsecond",
        "\U0001F512 Secret\nvell-locked:v1:abc",
        // Snippets are kept as their previews with dots: items that hold dots and spaces of their
        // own, begin with one, or are cut inside a separator still come back as made.
        "t\na \u00b7 b\n\u00b7 c\n \u00b7\nd \ne",
        "t\n\u00b7 \u00b7\n\u00b7\n\u00b7 x",
        "t\na\n\u0301accent after the space\n\u200d joiner",
        "first line item\n" + QString("x").repeated(217) + "\nnext",
        "first line item\n" + QString("x").repeated(218) + "\nnext",
        "first line item\n" + QString("x").repeated(219) + "\nnext",
        "t\n" + QString("y").repeated(215) + "\na\nb\nc",
        "a\nb\nc\nd\ne\nf\ng\nh",
        "- [ ] one\n- [x] two\n> three\n1. four",
        // Texts that begin with U+FEFF, which UTF-8 decoders take for a byte order mark.
        "t\n" + QString(QChar(QChar::ByteOrderMark)) + "a\nb\nc",
        "\n" + QString(QChar(QChar::ByteOrderMark)) + "a b c d e f g h i j k l m n o p q r s t u v w x y z\nb\nc",
    };
    for (const QString &text : texts) {
        const Note note(QUuid::createUuid(), text, QDateTime::currentDateTimeUtc(), std::nullopt,
                        QString("/notes/File.md"));
        Note::Head expected = Note::Head::of(text);
        // A locked note keeps nothing of its text but the title, so its expected head is empty
        // except for lockedTitle.
        if (note.isLocked()) {
            expected = Note::Head();
            expected.lockedTitle = LockManager::lockedTitle(text);
        }
        // Cut to 40 characters so that a failure on the long text stays readable.
        EXPECT_EQ(note.snapshot()->head, expected) << text.left(40).toStdString();
    }

    // A head as a snapshot carries it, with texts that share nothing and a heading that is empty.
    Note::Snapshot s
        = *Note(QUuid::createUuid(), "x", QDateTime::currentDateTimeUtc(), std::nullopt, QString("/notes/x.md"))
               .snapshot();
    s.head = Note::Head();
    s.head.first = "#";
    // Must come back as present and empty, not as absent.
    s.head.headingTitle = "";
    s.head.snippetAll = "all";
    s.head.snippetRest = "rest \u00b7 more";
    s.head.previewAll = "ll";
    s.head.previewRest = "est";
    // Built from a snapshot, so the head is taken as given and not worked out from a text.
    const Note listed(s, nullptr);
    EXPECT_EQ(listed.snapshot()->head, s.head);
    // The empty heading gives no title, so the file's stem is used.
    EXPECT_EQ(listed.title(), "x");
    EXPECT_EQ(listed.snippet(), "rest \u00b7 more");
    // A locked title wins over the stem and hides the snippet and preview, though the snapshot
    // still returns the other texts unchanged.
    s.head.lockedTitle = "Locked one";
    const Note locked(s, nullptr);
    EXPECT_EQ(locked.snapshot()->head, s.head);
    EXPECT_EQ(locked.title(), "Locked one");
    EXPECT_EQ(locked.snippet(), "Locked");
    EXPECT_EQ(locked.filePreview(), "Locked");
}
