/*
 * Checks what a note derives from its text (title, snippet, tags, links, to-dos, section headings,
 * word count) and how that survives edits, storage and copying. Most tests build a note through
 * one helper with a fixed creation date, then compare its answers with literal values or with a
 * fresh derivation. Three routes bring a text in after construction: setting it, typing then
 * settling, and adopting another note's content. Text can also leave a note, released to a body
 * loader that reads it back from the file, or dropped for a placeholder. Later tests check that
 * copies sharing fields stay independent, also across threads.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QThreadPool>
#include <QtConcurrent>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "notes/BodyLoader.h"
#include "notes/Note.h"
#include "notes/NoteHeadings.h"

namespace {

// A fixed UTC instant keeps the date expectations exact, such as the "Z" form in the record test.
const QDateTime created = QDateTime::fromString("2025-03-01T09:00:00Z", Qt::ISODate);

// Passes no modified date, which makes the note report its creation date as modified. The id is
// new on each call, so tests that compare whole notes copy or decode one note instead of calling
// this twice. The path is only a string here; a real file is written just where a test reads the
// body back.
Note make(const QString &text, std::optional<QString> file = std::nullopt)
{
    return Note(QUuid::createUuid(), text, created, std::nullopt, file);
}

} // namespace

TEST(Note, EmptyTextIsUntitledAndEffectivelyEmpty)
{
    const Note note = make("");
    EXPECT_EQ(note.title(), "Untitled");
    EXPECT_EQ(note.snippet(), "");
    EXPECT_EQ(note.filePreview(), "");
    EXPECT_TRUE(note.tags().isEmpty());
    EXPECT_TRUE(note.tasks().isEmpty());
    EXPECT_TRUE(note.linkTargets().isEmpty());
    EXPECT_EQ(note.wordCount(), 0);
    EXPECT_TRUE(note.isEffectivelyEmpty());
    EXPECT_EQ(note.modified(), created);
    // With no text to name the note, the title falls back on the file name without its extension,
    // and on "Untitled" only when there is no file either.
    EXPECT_EQ(make("", QString("/n/Shopping.md")).title(), "Shopping");
}

TEST(Note, EffectivelyEmptyAndWordCounts)
{
    // Tags, blank space and bare heading marks don't count as content. "#big project#" is a single
    // tag with a space in it, closed by the second "#"; read as "#big" plus the word "project#",
    // it would make the note non-empty.
    EXPECT_TRUE(make("#idea  #big project#\n\n ## \t#").isEffectivelyEmpty());
    EXPECT_FALSE(make("#idea word").isEffectivelyEmpty());
    EXPECT_EQ(make("#idea word").tags(), QStringList{"idea"});

    // Words are runs between white space, not runs of letters: "- [ ] Buy milk" gives "-", "[",
    // "]", "Buy" and "milk", hence 5. The no-break space U+00A0 and the em space U+2003 separate
    // words too, and an emoji outside the basic plane is one word although it takes two UTF-16
    // units.
    const std::pair<const char *, int> counts[] = {
        {"hello, world", 2}, {"- [ ] Buy milk", 5},
        {"a \t b\n\nc ", 3}, {"", 0},
        {"  \n", 0},         {"caf\u00e9\u00a0au\u2003lait", 3},
        {"\U0001F600 x", 2},
    };
    for (const auto &[text, words] : counts)
        EXPECT_EQ(make(QString::fromUtf8(text)).wordCount(), words) << text;
    // Long texts are counted in blocks: words that straddle them, blocks with and without ASCII only.
    const QString longText = QString("ab ").repeated(30) + QString(70, u'w')
        + QString::fromUtf8(" caf\u00e9\u00a0au\u2003lait\u0085x\u200by ") + QString("z ").repeated(40);
    // 30 times "ab", one run of 70 "w", then "café", "au", "lait" and the joined "x" and "y", then
    // 40 times "z": 75 in all. U+0085 does separate "lait" from "x". A counter that starts afresh
    // at a block's edge would count a straddling word twice.
    EXPECT_EQ(make(longText).wordCount(), 30 + 1 + 4 + 40); // U+200B joins "x" and "y"
}

TEST(Note, TagsKeepFirstSpellingOfCanonicallyEqualNames)
{
    // "é" precomposed and decomposed are one tag.
    const Note note = make(QString::fromUtf8("#caf\u00e9# #cafe\u0301# #B #b"));
    // QString compares code units, so this passes only if the precomposed spelling, the first one
    // written, is the one kept. Case is folded as well: "#B" and "#b" give a single "b".
    EXPECT_EQ(note.tags(), (QStringList{QString::fromUtf8("caf\u00e9"), "b"}));
}

// Equal tags of many notes are kept once; each note still answers its own, in its own order.
TEST(Note, EqualTagsOfNotesShareOneListAndOneStringEach)
{
    const Note a = make("# A\n#kitchen #area/release\n");
    const Note b = make("# B\ntext #kitchen then #area/release\n");
    const Note c = make("# C\n#area/release #kitchen\n");
    const Note d = make("# D\n#kitchen\n");
    EXPECT_EQ(a.tags(), (QStringList{"kitchen", "area/release"}));
    EXPECT_EQ(c.tags(), (QStringList{"area/release", "kitchen"}));
    EXPECT_EQ(d.tags(), QStringList{"kitchen"});
    // isSharedWith looks at the storage, not the value. Notes a and b have equal tags in equal
    // order and so use one list; c has them the other way round and needs its own list, but the
    // strings inside it are still those of a. Building a separate list with equal content would
    // pass the value checks above and fail here.
    EXPECT_TRUE(a.tags().isSharedWith(b.tags()));
    EXPECT_FALSE(a.tags().isSharedWith(c.tags()));
    EXPECT_TRUE(a.tags()[0].isSharedWith(c.tags()[1]));
    EXPECT_TRUE(a.tags()[0].isSharedWith(d.tags()[0]));
}

TEST(Note, WikiLinkTargets)
{
    auto targets = [](const char *text) {
        return make(QString::fromUtf8(text)).linkTargets();
    };
    EXPECT_EQ(targets("[[Alpha]] and [[Beta|shown]]"), (QStringList{"alpha", "beta"}));
    // An opening "[[" that meets another "[[" before it is closed is given up, so only the
    // innermost link counts.
    EXPECT_EQ(targets("[[outer [[Inner]]"), QStringList{"inner"});
    EXPECT_EQ(targets("[[]]"), QStringList{});
    EXPECT_EQ(targets("[[open and later [[Gone]]"), QStringList{"gone"});
    EXPECT_EQ(targets("[[open"), QStringList{});
    // A set: each target once, whatever the order and case it was written in.
    EXPECT_EQ(targets("[[Zed]] [[alpha]] [[ZED]] [[Alpha|a]]"), (QStringList{"alpha", "zed"}));
    // A "|" far behind still ends the first link early.
    EXPECT_EQ(targets("[[A]] [[B]] x|y"), (QStringList{"a", "b"}));
    // Spaces inside the brackets are part of the target: it is lower-cased but not trimmed.
    EXPECT_EQ(targets("[[ Spaced ]]"), QStringList{" spaced "});
    // Full lower-casing: a final capital sigma becomes the final form.
    EXPECT_EQ(targets("[[\u039f\u0394\u039f\u03a3]] [[\u03bf\u03b4\u03bf\u03c2]]"),
              QStringList{QString::fromUtf8("\u03bf\u03b4\u03bf\u03c2")});
}

TEST(Note, NestedTodos)
{
    const Note note = make(QString("- [ ] Trip\n    - [x] Book hotel\n\t- [ ] Pack\nNotes\n  - [ ] Later"));
    // ASSERT instead of EXPECT, because the indexing below would run past the end of a shorter
    // list.
    ASSERT_EQ(note.tasks().size(), 4);
    const auto &t = note.tasks();
    EXPECT_EQ(t[0].line, 0);
    EXPECT_FALSE(t[0].parentLine.has_value());
    EXPECT_EQ(t[1].parentLine, 0);
    EXPECT_EQ(t[1].depth, 1);
    EXPECT_TRUE(t[1].done);
    EXPECT_EQ(t[2].parentLine, 0);
    EXPECT_EQ(t[2].depth, 1);
    EXPECT_EQ(t[2].indent, 1);
    EXPECT_EQ(t[3].line, 4);
    EXPECT_FALSE(t[3].parentLine.has_value());
    EXPECT_EQ(t[3].depth, 0);
    // One done ("Book hotel") of four; the counts include nested to-dos, not just the top level.
    EXPECT_EQ(note.todoCounts(), (Note::TodoCounts{1, 4}));
    EXPECT_TRUE(note.hasOpenTodos());
}

TEST(Note, TodoLineRecognitionAndNesting)
{
    // Blank lines and indented ordinary lines keep nesting; an unindented line ends it.
    const Note kept = make("- [ ] A\n\n  text\n  - [ ] B");
    ASSERT_EQ(kept.tasks().size(), 2);
    EXPECT_EQ(kept.tasks()[1].parentLine, 0);
    const Note ended = make("- [ ] A\ntext\n  - [ ] B");
    ASSERT_EQ(ended.tasks().size(), 2);
    EXPECT_FALSE(ended.tasks()[1].parentLine.has_value());

    const Note forms = make("* [X] Done\n- [ ]x\n- [ ]\n-[ ] no\n1. [ ] no\n+ [x] plus");
    ASSERT_EQ(forms.tasks().size(), 4);
    EXPECT_TRUE(forms.tasks()[0].done);
    EXPECT_EQ(forms.tasks()[0].key(), "Done");
    EXPECT_EQ(forms.tasks()[1].key(), "x");
    EXPECT_EQ(forms.tasks()[2].key(), "");
    EXPECT_EQ(forms.tasks()[3].line, 5);
    EXPECT_EQ(forms.todoDone(), 2);

    // Carriage returns don't move line numbers or reach the to-do's text.
    const Note crlf = make("Title\r\n- [ ] One\r\n\r\n- [x] Two\r\n");
    ASSERT_EQ(crlf.tasks().size(), 2);
    EXPECT_EQ(crlf.tasks()[0].line, 1);
    EXPECT_EQ(crlf.tasks()[0].key(), "One");
    EXPECT_EQ(crlf.tasks()[1].line, 3);
    EXPECT_EQ(crlf.tasks()[1].key(), "Two");
}

TEST(Note, LockedBodyDerivesOnlyItsTitle)
{
    // Two things make a body locked: the lock sign on the first line and the marker at the start
    // of the second. The tag, link and to-do are there to show that nothing is derived from them.
    const QString locked = QString::fromUtf8("\U0001F512 Plans #tag [[x]]\nvell-locked:v1:AAAA\n- [ ] hidden\n");
    const Note note = make(locked, QString("/n/File.md"));
    EXPECT_TRUE(note.isLocked());
    // The title is the first line less its lock sign, with the tag and link left in as plain
    // characters. It wins over the file name "File".
    EXPECT_EQ(note.title(), "Plans #tag [[x]]");
    EXPECT_EQ(note.snippet(), "Locked");
    EXPECT_EQ(note.filePreview(), "Locked");
    EXPECT_EQ(note.wordCount(), 0);
    EXPECT_TRUE(note.tags().isEmpty());
    EXPECT_TRUE(note.tasks().isEmpty());
    EXPECT_TRUE(note.linkTargets().isEmpty());
    // Zero words, but not empty: code that treats effectively empty notes differently must not
    // take a locked one for blank.
    EXPECT_FALSE(note.isEffectivelyEmpty());

    // Saved by an editor that marks its files' encoding: still locked, its box no text to edit.
    const Note marked = make(QChar(QChar::ByteOrderMark) + locked, QString("/n/Marked.md"));
    EXPECT_TRUE(marked.isLocked());
    EXPECT_EQ(marked.title(), "Plans #tag [[x]]");
    EXPECT_TRUE(marked.tasks().isEmpty());

    // The sign alone doesn't lock a note. It then stays in the title and counts as a word, giving
    // 4 with "Plans", "no" and "marker".
    const Note plain = make(QString::fromUtf8("\U0001F512 Plans\nno marker"));
    EXPECT_FALSE(plain.isLocked());
    EXPECT_EQ(plain.title(), QString::fromUtf8("\U0001F512 Plans"));
    EXPECT_EQ(plain.wordCount(), 4);
}

TEST(Note, PlaceholderDropsTextAndKeepsStamp)
{
    Note note = make("# Plan\n- [ ] a #tag", QString("/n/Plan.md"));
    const ContentStamp stamp = note.contentStamp();
    note.setPlaceholder(true);
    EXPECT_EQ(note.text(), "");
    // No value, as opposed to an empty string: callers can tell a text that is unavailable from
    // one that is blank, which text() alone doesn't show.
    EXPECT_FALSE(note.loadText(true).has_value());
    EXPECT_FALSE(note.holdsText());
    EXPECT_TRUE(note.tasks().isEmpty());
    EXPECT_TRUE(note.tags().isEmpty());
    EXPECT_EQ(note.title(), "Plan");
    EXPECT_EQ(note.snippet(), QString::fromUtf8("Downloading from the sync server\u2026"));
    EXPECT_EQ(note.filePreview(), QString::fromUtf8("Downloading from the sync server\u2026"));
    // The stamp still describes the dropped text, not the empty one now answered, so the note can
    // be compared by content without having its body.
    EXPECT_EQ(note.contentStamp(), stamp);
    // A placeholder gives no snapshot even though it has a file; its derived fields are now those
    // of an empty text and would be stored as if they were the note's.
    EXPECT_FALSE(note.snapshot().has_value());

    Note fileless = make("x");
    fileless.setPlaceholder(true);
    EXPECT_EQ(fileless.title(), "Untitled");
    // Encoding fails instead of writing an empty "text", which on reading back would pass for the
    // note's real content.
    auto encoded = fileless.toJson();
    EXPECT_FALSE(encoded.ok());
    EXPECT_EQ(encoded.error(), "The note's text couldn't be read.");

    // Back from placeholder: the body stays unavailable until a text is set.
    note.setPlaceholder(false);
    EXPECT_FALSE(note.holdsText());
    EXPECT_EQ(note.title(), "Plan");
    note.setText("# New");
    EXPECT_EQ(note.title(), "New");
}

TEST(Note, SettingTextDerivesOnlyOnNewStamp)
{
    Note note = make("# One\n#tag");
    const auto modified = note.modified();
    note.setText("# Two\n#other");
    EXPECT_EQ(note.title(), "Two");
    EXPECT_EQ(note.tags(), QStringList{"other"});
    // Setting a text leaves the modified date alone. The date has its own setter, and callers that
    // want it moved must use that.
    EXPECT_EQ(note.modified(), modified);

    // The same stamp leaves derived fields alone: after a placeholder round trip the fields
    // are those of the empty text, and setting the text with the old stamp derives nothing.
    Note same = make("# Kept");
    same.setPlaceholder(true);
    same.setPlaceholder(false);
    EXPECT_EQ(same.title(), "Untitled");
    same.setText("# Kept");
    EXPECT_TRUE(same.holdsText());
    EXPECT_EQ(same.title(), "Untitled");
}

TEST(Note, FileChangeChoosesHeadAgain)
{
    Note note = make("ideas\nfirst idea", QString("/n/Plans.md"));
    // With a file and no heading the title comes from the file name, so the first line "ideas" is
    // ordinary content and opens the snippet.
    EXPECT_EQ(note.title(), "Plans");
    EXPECT_EQ(note.snippet(), QString::fromUtf8("ideas \u00b7 first idea"));
    note.setFileURL(QString("/n/Ideas.md"));
    EXPECT_EQ(note.title(), "Ideas");
    // "ideas" now equals the file's stem but for case, so it would repeat the title and is left
    // out of the snippet. The choice depends on the file, which is why a rename must make it again
    // although the text is the same.
    EXPECT_EQ(note.snippet(), "first idea");
    EXPECT_EQ(note.filePreview(), "first idea");
    EXPECT_EQ(note.fileName(), "Ideas.md");
    EXPECT_EQ(note.fileStem(), "Ideas");
    note.setFileURL(std::nullopt);
    EXPECT_EQ(note.title(), "ideas");
}

TEST(Note, EqualityIgnoresWhereTheTextIsHeld)
{
    const QString dir = VellTest::homeRoot() + "/eq";
    // The file must hold exactly the note's text: once b has released its own, this is what text()
    // returns.
    VellTest::writeFile(dir + "/A.md", "# A\nbody");
    Note a = make("# A\nbody", dir + "/A.md");
    // A copy keeps the id, which a second call of make would not.
    Note b = a;
    auto loader = BodyLoader::files();
    b.releaseText(loader, false);
    EXPECT_FALSE(b.holdsText());
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_EQ(b.title(), "A");
    EXPECT_EQ(b.text(), "# A\nbody"); // read from the file
    // Reading the text left it in the loader's cache, filed under the id that a and b share.
    EXPECT_TRUE(loader->isCached(a.id()));
    // Flags do count in equality; only the place of the text is left out of it.
    b.setPinned(true);
    EXPECT_NE(a, b);

    Note c = a;
    c.releaseText(loader, true);
    EXPECT_EQ(c.loadText(false), "# A\nbody");
    c.releaseText(nullptr, true); // nothing to release into: stays as it is
    EXPECT_FALSE(c.holdsText());
}

TEST(Note, AdoptContentKeepsIdentityAndFile)
{
    Note mine = make("old", QString("/n/Groceries.md"));
    mine.setPinned(true);
    mine.setFolderPath("home");
    const Note fresh = make("# Groceries\nMilk\n- [ ] Eggs #shop");
    // Takes over the text and what was derived from it, while id, flags, folder and file stay this
    // note's own.
    mine.adoptContent(fresh);
    EXPECT_NE(mine.id(), fresh.id());
    EXPECT_TRUE(mine.pinned());
    EXPECT_EQ(mine.folderPath(), "home");
    EXPECT_EQ(mine.contentStamp(), fresh.contentStamp());
    EXPECT_EQ(mine.tags(), QStringList{"shop"});
    EXPECT_EQ(mine.todoTotal(), 1);
    // Chosen with this note's own file.
    EXPECT_EQ(mine.filePreview(), QString::fromUtf8("Milk \u2610 Eggs #shop"));
    // The heading "Groceries" matches mine's file name and is dropped from its preview; fresh has
    // no file and keeps it. So adopting can't simply copy the finished preview, it has to choose
    // again from the derived parts. In both, an open box is shown as U+2610.
    EXPECT_EQ(fresh.filePreview(), QString::fromUtf8("Groceries Milk \u2610 Eggs #shop"));
}

TEST(Note, RecordRoundTripAndErrors)
{
    Note note = make("# Plan\n- [ ] step #work");
    note.setModified(created.addSecs(60));
    note.setArchived(true);
    auto encoded = note.toJson();
    ASSERT_TRUE(encoded.ok());
    const QJsonObject o = *encoded;
    // QJsonObject returns its keys sorted, so the list can be compared in this order. Neither
    // folder nor file is in the record: those don't travel with it.
    EXPECT_EQ(o.keys(), (QStringList{"archived", "created", "id", "modified", "pinned", "text", "trashed"}));
    EXPECT_EQ(o["id"].toString(), note.id().toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(o["created"].toString(), "2025-03-01T09:00:00Z");

    // Goes through JSON text and back, so that the values are checked as a stored record would
    // give them and not as the objects built in memory.
    const QJsonObject reparsed = QJsonDocument::fromJson(QJsonDocument(o).toJson()).object();
    auto decoded = Note::fromJson(reparsed);
    ASSERT_TRUE(decoded.ok()) << decoded.error().toStdString();
    EXPECT_EQ(*decoded, note);
    EXPECT_EQ(decoded->title(), "Plan");
    EXPECT_EQ(decoded->tags(), QStringList{"work"});
    EXPECT_TRUE(decoded->archived());

    // Flags may be absent or null and then read as false.
    QJsonObject minimal = o;
    minimal.remove("pinned");
    minimal.remove("archived");
    minimal["trashed"] = QJsonValue::Null;
    auto flags = Note::fromJson(minimal);
    ASSERT_TRUE(flags.ok());
    EXPECT_FALSE(flags->pinned() || flags->archived() || flags->trashed());

    // These four have no default: a record without one of them is refused as a whole.
    for (const char *key : {"id", "text", "created", "modified"}) {
        QJsonObject missing = o;
        missing.remove(key);
        EXPECT_FALSE(Note::fromJson(missing).ok()) << key;
    }
    QJsonObject wrong = o;
    // A flag that is present with the wrong type is an error and doesn't fall back to false,
    // unlike an absent one.
    wrong["pinned"] = "yes";
    EXPECT_FALSE(Note::fromJson(wrong).ok());
}

TEST(Note, SnapshotRoundTrip)
{
    // A note without a file has no snapshot, since a snapshot leaves the body to be read from
    // there.
    EXPECT_FALSE(make("x").snapshot().has_value());

    const QString dir = VellTest::homeRoot() + "/snap";
    const QString text = "# Trip\nPack [[Gear]] #travel\n- [ ] Tickets @today\n  - [x] Bags";
    VellTest::writeFile(dir + "/Trip.md", text.toUtf8());
    Note note = make(text, dir + "/Trip.md");
    note.setFolderPath("sub");
    auto snap = note.snapshot();
    ASSERT_TRUE(snap.has_value());
    const QJsonObject o = QJsonDocument::fromJson(QJsonDocument(snap->toJson()).toJson()).object();
    // Pins the number of keys, so a field added to the snapshot has to be noticed here. The loop
    // at the end then requires each of them.
    EXPECT_EQ(o.size(), 14);
    auto decoded = Note::Snapshot::fromJson(o);
    ASSERT_TRUE(decoded.ok()) << decoded.error().toStdString();

    auto loader = BodyLoader::files();
    const Note listed(*decoded, loader);
    EXPECT_FALSE(listed.holdsText());
    EXPECT_EQ(listed, note);
    EXPECT_EQ(listed.title(), note.title());
    EXPECT_EQ(listed.snippet(), note.snippet());
    EXPECT_EQ(listed.filePreview(), note.filePreview());
    EXPECT_EQ(listed.tags(), note.tags());
    EXPECT_EQ(listed.tasks(), note.tasks());
    EXPECT_EQ(listed.todoCounts(), note.todoCounts());
    EXPECT_EQ(listed.linkTargets(), note.linkTargets());
    EXPECT_EQ(listed.wordCount(), note.wordCount());
    // Comparing the notes and asking for all the derived values above opened no file, which is
    // what lets notes be listed from snapshots alone. Only text() below needs the body and causes
    // the one read.
    EXPECT_EQ(loader->stats().reads, 0);
    EXPECT_EQ(listed.text(), text);
    EXPECT_EQ(loader->stats().reads, 1);

    // Stricter than the record: no key of a snapshot is optional, flags included, so an incomplete
    // one is rejected and not half filled in.
    for (const QString &key : o.keys()) {
        QJsonObject missing = o;
        missing.remove(key);
        EXPECT_FALSE(Note::Snapshot::fromJson(missing).ok()) << key.toStdString();
    }
}

TEST(Note, LockedSnapshotListsLockedTitle)
{
    Note note = make(QString::fromUtf8("\U0001F512 Secret\nvell-locked:v1:AAAA\n"), QString("/n/s.md"));
    const auto snap = note.snapshot();
    ASSERT_TRUE(snap.has_value());
    EXPECT_TRUE(snap->isLocked);
    // The title of a locked note is kept apart from the ordinary head, whose first line stays
    // empty. Without it the listed note below would have only the file name "s" to show.
    EXPECT_EQ(snap->head.lockedTitle, "Secret");
    EXPECT_EQ(snap->head.first, "");
    const Note listed(*snap, BodyLoader::files());
    EXPECT_EQ(listed.title(), "Secret");
    EXPECT_EQ(listed.snippet(), "Locked");
}

TEST(Note, DerivesOnManyThreadsAlike)
{
    // The texts differ by their number, so the threads derive different tags and links at the same
    // time. Notes built independently can share tag lists, so parallel construction meets on
    // common state.
    QStringList texts;
    for (int i = 0; i < 64; ++i)
        texts
            << QString("# Note %1\n**bold** _it_ [Docs](d.md)\n- [ ] task %1 @today #t%1\n  - [x] sub [[L%1]]").arg(i);
    const QList<Note> serial = [&] {
        QList<Note> out;
        for (const QString &t : texts)
            out << Note(QUuid(), t, created);
        return out;
    }();
    // blockingMapped keeps the order of its input, so results can be compared index by index with
    // the serial ones. Both sides use the null id, leaving the text as the only source of
    // difference.
    const QList<Note> parallel
        = QtConcurrent::blockingMapped(texts, [](const QString &t) { return Note(QUuid(), t, created); });
    ASSERT_EQ(parallel.size(), serial.size());
    for (int i = 0; i < serial.size(); ++i) {
        EXPECT_EQ(parallel[i].title(), serial[i].title());
        EXPECT_EQ(parallel[i].snippet(), serial[i].snippet());
        EXPECT_EQ(parallel[i].tasks(), serial[i].tasks());
        EXPECT_EQ(parallel[i].tags(), serial[i].tags());
    }
}

namespace {

// Gives an empty list both for a note that keeps no headings and for one that keeps an empty list.
// Tests that care about the difference check sectionHeadings() itself as well.
QList<NoteHeadings::Heading> keptHeadings(const Note &note)
{
    return note.sectionHeadings() ? note.sectionHeadings()->list() : QList<NoteHeadings::Heading>();
}

} // namespace

// The headings a note keeps from its text are those a fresh read of the text finds.
TEST(NoteTest, KeptSectionHeadingsEqualAFreshRead)
{
    struct Case
    {
        const char *name;
        QString text;
    };
    // Every text has a to-do in it, as a note without one keeps no headings and the ASSERT below
    // would fail. In "fences" the only to-do stands inside the fence and is enough.
    const QList<Case> cases = {
        {"none", "- [ ] a\n"},
        {"empty titles", "## \n- [ ] a\n###\t \n## x\n"},
        {"repeated and wide titles", "## Été ☀️\n- [ ] a\n## Été ☀️\n### 日本 \t\n- [x] b\n"},
        {"leading title", "# Title\n- [ ] a\n## Next\n"},
        {"title after blank lines", "\n \t\n# Title\n- [ ] a\n# Second\n"},
        {"level one after text is a section", "intro\n# One\n- [ ] a\n"},
        {"level two first", "## Two\n# One\n- [ ] a\n"},
        {"fences", "# T\n```\n## not\n- [ ] a\n~~~\n## still\n```\n## yes\n"},
        {"line feeds with returns", "# T\r\n## A\r\n- [ ] a\r\n"},
        {"to-do in a heading line", "## - [ ] a\n- [ ] b\n"},
        {"headings only at the end", "- [ ] a\n\n## Later\n###### Six\n####### seven\n#tag\n"},
        // Not valid UTF-16: kept as it stands rather than mended on the way through UTF-8.
        {"lone surrogate", QStringLiteral("## a") + QChar(0xD800) + QStringLiteral("b\n## 😀\n- [ ] a\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Note note = make(c.text);
        ASSERT_TRUE(note.sectionHeadings());
        EXPECT_EQ(keptHeadings(note), NoteHeadings::sectionsBelowTitle(c.text));
        const QList<NoteHeadings::Heading> read = NoteHeadings::sectionsBelowTitle(c.text);
        // Runs one past either end on purpose: for two headings it asks for -1, 0, 1 and 2, and an
        // index outside the list must answer an empty string.
        for (int i = -1; i <= read.size(); ++i)
            EXPECT_EQ(note.sectionHeadings()->title(i), i >= 0 && i < read.size() ? read[i].title : QString());
    }
    // A note without to-dos keeps none: nothing lists its sections.
    EXPECT_FALSE(make("# T\n## A\ntext [x]\n").sectionHeadings());
    EXPECT_FALSE(make("").sectionHeadings());

    // Random lines from the pieces that decide a heading, a fence or a title.
    const QStringList pieces
        = {"# A",       "## B b", "### ", "#x",   " # no",      "```",           "~~~",     "- [ ] t",
           "  - [x] u", "",       " \t",  "text", "###### six", "####### seven", "#\t tab", "## Ü ✓"};
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    QRandomGenerator random(17);
    for (int round = 0; round < 500; ++round) {
        QStringList lines;
        // From 0 to 8 lines; none gives the empty text.
        for (int n = int(random.bounded(9)); n > 0; --n)
            lines << pieces[int(random.bounded(int(pieces.size())))];
        const QString text = lines.join(u'\n');
        const Note note = make(text);
        // Without a to-do nothing is kept, so there would be nothing to compare with the fresh
        // read.
        if (note.tasks().isEmpty())
            continue;
        ASSERT_EQ(keptHeadings(note), NoteHeadings::sectionsBelowTitle(text)) << text.toStdString();
    }
}

TEST(NoteTest, KeptSectionHeadingsFollowEdits)
{
    const QString first = "# T\n## Plan\n- [ ] a\n## Old\n- [ ] b\n";
    const QStringList edits = {
        "# T\n## Plan\n- [ ] a\n## Old\n- [ ] b\n## Added\n", // added
        "# T\n- [ ] a\n## Old\n- [ ] b\n", // removed
        "# T\n## Plan\n- [ ] a\n## Renamed\n- [ ] b\n", // renamed
        "# T\n## Plan\n", // no to-do left
        "# T\n## Back\n- [ ] c\n", // to-dos again
    };
    // The same edits go through both ways of changing a text. The two notes are carried from one
    // edit to the next, so headings left over from the text before would show up.
    Note set = make(first);
    Note typed = make(first);
    for (const QString &text : edits) {
        SCOPED_TRACE(text.toStdString());
        set.setText(text);
        typed.holdTypedText(text);
        typed.settle();
        // Enough to tell the edits apart, because the to-dos in these texts all start with "- [".
        const bool todos = text.contains(u"- [");
        for (const Note *note : {&set, &typed}) {
            EXPECT_EQ(bool(note->sectionHeadings()), todos);
            EXPECT_EQ(keptHeadings(*note),
                      todos ? NoteHeadings::sectionsBelowTitle(text) : QList<NoteHeadings::Heading>());
        }
        // Starts with a heading of its own, so that adopting from a note without to-dos, as after
        // the fourth edit, has to clear the list and not just skip it.
        Note adopted = make("- [ ] other\n## Other\n");
        adopted.adoptContent(set);
        EXPECT_EQ(keptHeadings(adopted), keptHeadings(set));
    }
}

namespace {

// Everything a note answers, as one text to compare.
QString described(const Note &note)
{
    QStringList parts;
    parts << note.id().toString() << note.text() << note.title() << note.snippet() << note.filePreview()
          << note.tags().join('|') << note.linkTargets().join('|') << note.folderPath()
          << note.fileURL().value_or("<none>") << note.created().toString(Qt::ISODateWithMs)
          << note.modified().toString(Qt::ISODateWithMs)
          << QString::number(note.contentStamp().length) + ":" + QString::number(note.contentStamp().hash)
          << QString("%1 %2 %3 %4 %5 %6 %7 %8 %9")
                 .arg(note.pinned())
                 .arg(note.archived())
                 .arg(note.trashed())
                 .arg(note.isPlaceholder())
                 .arg(note.isSettled())
                 .arg(note.holdsText())
                 .arg(note.isLocked())
                 .arg(note.wordCount())
                 .arg(note.isEffectivelyEmpty())
          << QString("%1/%2").arg(note.todoDone()).arg(note.todoTotal());
    for (const NoteTask &task : note.tasks())
        parts << QString("%1:%2:%3").arg(task.line).arg(task.text()).arg(task.done);
    for (const NoteHeadings::Heading &heading : keptHeadings(note))
        parts << heading.title;
    return parts.join('\n');
}

} // namespace

// Copies share their fields until one changes: a change through one copy, of any kind, never
// shows in the other, whichever of the two is changed.
TEST(Note, ACopyChangedLeavesTheOtherAsItWas)
{
    const QString dir = VellTest::homeRoot() + "/copies";
    // Same text as the notes built below. After the "released" change the text therefore reads the
    // same, and the description differs in that the note no longer holds it itself.
    VellTest::writeFile(dir + "/Plan.md", "# Plan\n## Week\n- [ ] call #work [[Bob]]\n- [x] done");
    auto loader = BodyLoader::files();
    const Note other = make("# Other\n- [ ] elsewhere #home");
    const std::vector<std::pair<const char *, std::function<void(Note &)>>> changes = {
        {"created",
         [](Note &n) {
             n.setCreated(created.addDays(1));
         }},
        {"created in another zone",
         [](Note &n) {
             // The same instant, so QDateTime's == calls the two equal, but it prints without the
             // "Z". A setter that skipped values equal by == would lose this change, and the
             // description would stay as before.
             n.setCreated(created.toLocalTime());
         }},
        {"modified",
         [](Note &n) {
             n.setModified(created.addSecs(60));
         }},
        {"pinned",
         [](Note &n) {
             n.setPinned(true);
         }},
        {"archived",
         [](Note &n) {
             n.setArchived(true);
         }},
        {"trashed",
         [](Note &n) {
             n.setTrashed(true);
         }},
        {"folder",
         [](Note &n) {
             n.setFolderPath("elsewhere");
         }},
        {"file",
         [](Note &n) {
             n.setFileURL(QString("/n/Moved.md"));
         }},
        {"no file",
         [](Note &n) {
             n.setFileURL(std::nullopt);
         }},
        {"placeholder",
         [](Note &n) {
             n.setPlaceholder(true);
         }},
        {"text",
         [](Note &n) {
             n.setText("# New\n- [ ] fresh #new");
         }},
        {"typed",
         [](Note &n) {
             n.holdTypedText("# Typed\n- [ ] key");
         }},
        {"typed and settled",
         [](Note &n) {
             n.holdTypedText("# Typed\n- [ ] key");
             n.settle();
         }},
        {"held text exchanged",
         [](Note &n) {
             QString text = "swapped in";
             n.exchangeHeldText(text);
         }},
        {"released",
         [&](Note &n) {
             n.releaseText(loader, true);
         }},
        {"adopted",
         [&](Note &n) {
             n.adoptContent(other);
         }},
        {"assigned",
         [&](Note &n) {
             n = other;
         }},
        {"moved from",
         [](Note &n) {
             Note taken = std::move(n);
         }},
    };
    for (const auto &[name, change] : changes) {
        SCOPED_TRACE(name);
        // Run both ways, as sharing could fail on one side only: once the copy is changed and the
        // original watched, once the reverse.
        for (const bool changeOriginal : {false, true}) {
            Note original = make("# Plan\n## Week\n- [ ] call #work [[Bob]]\n- [x] done", dir + "/Plan.md");
            Note copy = original;
            // Taken after copying, while both still share their fields; it serves as the expected
            // state for whichever note is left alone.
            const QString before = described(original);
            Note &changed = changeOriginal ? original : copy;
            Note &kept = changeOriginal ? copy : original;
            change(changed);
            EXPECT_NE(described(changed), before);
            EXPECT_EQ(described(kept), before);
            // Then the other one changes, and the first keeps its own change.
            const QString changedNow = described(changed);
            // The note changed first now has to be the one unaffected. This catches a first change
            // that was written into fields still shared.
            kept.setTrashed(!kept.trashed());
            kept.setText("# Later");
            EXPECT_EQ(described(changed), changedNow);
        }
    }
}

// A value set again as it is keeps the copies' fields shared: equal copies compare at once, and a
// text handed back from a copy no one else shares is the note's own to write again in place.
TEST(Note, HeldTextIsHandedBackAloneOnlyWhenNoOtherCopyHoldsIt)
{
    // The local string is gone when the lambda returns, which leaves the note as the sole holder
    // of the buffer. A reference kept here would make the isDetached check below fail.
    auto typed = [] {
        QString text = "# Plan\n";
        text += QString(1000, u'x');
        Note note = make("# Plan");
        note.holdTypedText(text);
        return note;
    };
    Note alone = typed();
    QString held;
    // A swap: the note takes the empty string and hands out its own text. The second call puts the
    // text back and returns the empty one.
    alone.exchangeHeldText(held);
    EXPECT_TRUE(held.isDetached());
    EXPECT_TRUE(alone.text().isEmpty());
    alone.exchangeHeldText(held);
    EXPECT_TRUE(held.isEmpty());

    Note shared = typed();
    const Note copy = shared;
    QString handed;
    shared.exchangeHeldText(handed);
    // The copy still holds the text: a writer must not change it in place.
    EXPECT_FALSE(handed.isDetached());
    EXPECT_TRUE(handed.isSharedWith(copy.text()));
    EXPECT_TRUE(copy.text().startsWith("# Plan\nxx"));

    // Setting what a note already has leaves it as it was.
    Note a = make("# A", QString("/n/A.md"));
    a.setFolderPath("f");
    Note b = a;
    b.setPinned(false);
    b.setFolderPath("f");
    b.setCreated(a.created());
    b.setFileURL(QString("/n/A.md"));
    EXPECT_EQ(described(a), described(b));
    EXPECT_EQ(a, b);
}

// A note moved from reads as an empty one, keeping its id, and can be used again.
TEST(Note, AMovedFromNoteIsEmptyAndUsable)
{
    Note note = make("# Moved\n- [ ] a #t");
    const Note taken = std::move(note);
    EXPECT_EQ(taken.title(), "Moved");
    // Skips the first line, the id: a moved-from note keeps its own, so it can't match that of a
    // new Note. All else must read as in a default one.
    EXPECT_EQ(described(note).section('\n', 1), described(Note()).section('\n', 1)); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(note.id(), taken.id());
    note.setText("# Again");
    EXPECT_EQ(note.title(), "Again");
    EXPECT_EQ(taken.title(), "Moved");
}

// Copies read on many threads while another copy of the same note changes on this one: each reader
// sees the note as it was when copied, and the change is this copy's alone.
TEST(Note, CopiesReadOnThreadsWhileOneChanges)
{
    const Note original = make("# Shared\n## Part\n- [ ] one #a [[L]]\n  - [x] two\nwords here");
    const QString expected = described(original);
    // One more holder of the same fields. Assigning original again in the loop gives up the last
    // round's private fields and returns to the shared ones, so each round has to separate anew
    // while readers are copying.
    Note changing = original;
    std::atomic<bool> stop = false;
    std::atomic<int> mismatches = 0;
    QThreadPool pool;
    // A pool of its own with as many threads as readers, so all four can run together; they loop
    // until told to stop, and a shorter pool would leave some waiting.
    pool.setMaxThreadCount(4);
    QList<QFuture<void>> readers;
    for (int r = 0; r < 4; ++r) {
        readers << QtConcurrent::run(&pool, [&original, &expected, &stop, &mismatches] {
            while (!stop.load()) {
                // Readers and the main thread only copy from original and never change it. The
                // second copy is the one altered, so fields are shared, read and split apart on
                // all threads at once.
                const Note copy = original;
                Note own = copy;
                if (described(own) != expected)
                    ++mismatches;
                own.setPinned(true); // changes its own copy only
            }
        });
    }
    for (int i = 0; i < 300; ++i) {
        changing = original;
        changing.holdTypedText(QString("# Changed %1\n- [ ] t").arg(i));
        changing.settle();
        changing.setPinned(i % 2 == 0);
        // EXPECT and not ASSERT: returning early would leave stop unset, and the pool's destructor
        // would wait for readers that never end.
        EXPECT_EQ(changing.title(), QString("Changed %1").arg(i));
    }
    // Must come before the wait, or the readers never finish. The wait in turn must come before
    // the test returns, as the readers use its local variables by reference.
    stop = true;
    for (QFuture<void> &reader : readers)
        reader.waitForFinished();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(described(original), expected);
}

// A note keeps its title and file name folded as typed queries are, folded again when either
// changes: a new heading, a renamed file, a title that comes from the file name.
TEST(Note, KeepsItsNamesFoldedAsTheyChange)
{
    Note note(QUuid::createUuid(), QStringLiteral("# Straße Ｐlan\nbody"), QDateTime::currentDateTimeUtc());
    // Folding goes beyond lower case: "ß" becomes "ss" and the full-width "Ｐ" a plain "p", so a
    // query typed in simple letters can match.
    EXPECT_EQ(note.foldedName().title, QStringLiteral("strasse plan"));
    EXPECT_FALSE(note.foldedName().hasFile);
    note.setText(QStringLiteral("# Café\nbody"));
    EXPECT_EQ(note.foldedName().title, QStringLiteral("cafe"));
    // Tells about the folded form, not the title as written: "Café" has an accent, "cafe" has
    // none.
    EXPECT_TRUE(note.foldedName().asciiTitle);
    note.setFileURL(QStringLiteral("/notes/Ünïcode.v2.md"));
    // Only the last extension goes, so ".v2" stays part of the stem.
    EXPECT_EQ(note.foldedName().stem, QStringLiteral("unicode.v2"));
    // The heading "Café" still gives the title, so stem and title are two different names to
    // match.
    EXPECT_FALSE(note.foldedName().stemIsTitle);
    note.setText(QStringLiteral("no heading"));
    EXPECT_EQ(note.title(), QStringLiteral("Ünïcode.v2"));
    EXPECT_EQ(note.foldedName().title, QStringLiteral("unicode.v2"));
    EXPECT_TRUE(note.foldedName().stemIsTitle);
    // The kept form must be what searchFold makes of the current title; a stale or differently
    // folded one would miss queries that fit the title shown.
    EXPECT_EQ(note.foldedName().title, Note::searchFold(note.title()));
    EXPECT_EQ(note.foldedName().letters, Note::letterSet(u"unicode.v2"));
}
