#include "markdown/MarkdownDocument.h"

#include "TestSupport.h"

#include <QRandomGenerator>
#include <QTextBlock>
#include <QTextCursor>
#include <functional>
#include <gtest/gtest.h>

namespace {

const QString sample = QStringLiteral(
    "# Trip plan\n\nSome **bold** and _it_ text with `code` and [[Packing]] #travel\n"
    "- [ ] Book hotel @today @due(2025-01-02)\n- [x] Passport\n  - nested item\n1. first\n> quoted\n\n"
    "| Day | Place |\n|---|:---:|\n| Mon | `Rome` |\n| Tue | **Pisa** |\n\n```\ncode # not heading\n```\n"
    "![map](https://example.org/map.png)\n---\nend https://example.org ==marked==\n");

TextRange paragraphAt(const QString &text, qsizetype position)
{
    qsizetype a = qMin(position, text.size()), b = a;
    while (a > 0 && text[a - 1] != '\n')
        --a;
    while (b < text.size() && text[b] != '\n')
        ++b;
    return {a, qMin<qsizetype>(b + 1, text.size()) - a};
}

// Every character's format and every paragraph's format, as the document carries them.
struct Snapshot
{
    QList<QTextCharFormat> characters;
    QList<QTextBlockFormat> paragraphs;

    explicit Snapshot(QTextDocument &doc)
    {
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
            QList<QTextCharFormat> chars(b.length() - 1);
            for (const auto &r : b.textFormats())
                for (int i = r.start; i < r.start + r.length; ++i)
                    chars[i] = r.format;
            characters += chars;
            paragraphs.append(b.blockFormat());
            // Separators take their place among the characters, so indexes are text positions.
            if (b.next().isValid())
                characters.append(b.charFormat());
        }
    }
};

EditorStyle testStyle()
{
    return EditorStyle{Theme::paper(), EditorFont::avenir, 16, 1.4, 720, true, true};
}

QSizeF fixedImage(const QUrl &)
{
    return {800, 400};
}

// The line holding `typed` carries, character by character, what a fresh load of the same text
// gives it, while the rest of the note may still wait for its idle styling.
void expectTypedLineAsFreshLoad(QTextDocument &doc, const MarkdownDocument &md, qsizetype typed,
                                const std::string &where)
{
    QTextDocument fresh;
    MarkdownHighlighter h2(testStyle());
    MarkdownDocument md2(&fresh, &h2);
    md2.load(md.text(), md.lastActive());
    const Snapshot a(doc), b(fresh);
    const TextRange line = paragraphAt(md.text(), typed);
    for (qsizetype i = line.location; i < line.end() - 1; ++i)
        ASSERT_TRUE(a.characters[i] == b.characters[i]) << where << " character " << i;
}

// After any history of edits, restyles and slices, the document carries what a fresh load of the
// same text carries: every character's and paragraph's format, the decorations, images, tables
// and diagrams.
void expectSameAsFreshLoad(QTextDocument &doc, const MarkdownDocument &md, const MarkdownHighlighter &h,
                           const QString &text, TextRange active, const std::string &where)
{
    QTextDocument fresh;
    MarkdownHighlighter h2(testStyle());
    h2.imageSize = fixedImage;
    h2.diagramSize = h.diagramSize;
    h2.noteTitles = h.noteTitles;
    MarkdownDocument md2(&fresh, &h2);
    md2.load(text, active);
    const Snapshot a(doc), b(fresh);
    ASSERT_EQ(a.characters.size(), b.characters.size()) << where;
    for (qsizetype i = 0; i < a.characters.size(); ++i)
        ASSERT_TRUE(a.characters[i] == b.characters[i])
            << where << " character " << i << " line "
            << text.mid(text.lastIndexOf('\n', i) + 1, 60).section('\n', 0, 0).toStdString() << " at "
            << (i - text.lastIndexOf('\n', i) - 1) << " | sizes " << a.characters[i].fontPointSize() << "/"
            << b.characters[i].fontPointSize() << " colors "
            << a.characters[i].foreground().color().name(QColor::HexArgb).toStdString() << "/"
            << b.characters[i].foreground().color().name(QColor::HexArgb).toStdString();
    ASSERT_EQ(a.paragraphs.size(), b.paragraphs.size()) << where;
    for (qsizetype i = 0; i < a.paragraphs.size(); ++i)
        ASSERT_TRUE(a.paragraphs[i] == b.paragraphs[i]) << where << " paragraph " << i;
    ASSERT_EQ(md.decorations(), md2.decorations()) << where;
    ASSERT_EQ(h.images(), h2.images()) << where;
    ASSERT_EQ(h.imagesAreCurrent(), h2.imagesAreCurrent()) << where;
    ASSERT_EQ(h.tables().size(), h2.tables().size()) << where;
    for (qsizetype i = 0; i < h.tables().size(); ++i) {
        ASSERT_EQ(h.tables()[i].range, h2.tables()[i].range) << where;
        ASSERT_EQ(h.tables()[i].rendered, h2.tables()[i].rendered) << where;
    }
    ASSERT_EQ(h.diagrams(), h2.diagrams()) << where;
}

// A key typed where a text first occurs in the note, restyled as the editor restyles it.
struct Key
{
    const char *at; // the key goes just before this text's first occurrence…
    int offset; // …moved by this much
    const char *typed; // empty: a Backspace
};

// Answers where the caret is after the key, or -1 when the text is not in the note.
qsizetype press(QTextDocument &doc, MarkdownDocument &md, const Key &key)
{
    const qsizetype found = md.text().indexOf(QString::fromUtf8(key.at));
    if (found < 0)
        return -1;
    QTextCursor cursor(&doc);
    cursor.setPosition(int(found + key.offset));
    if (*key.typed)
        cursor.insertText(QString::fromUtf8(key.typed));
    else
        cursor.deletePreviousChar();
    md.restyle(paragraphAt(md.text(), cursor.position()));
    return cursor.position();
}

} // namespace

TEST(MarkdownDocument, LoadStylesTheDocument)
{
    QTextDocument doc;
    MarkdownHighlighter h(testStyle());
    MarkdownDocument md(&doc, &h);
    md.load(sample);
    EXPECT_FALSE(doc.isUndoRedoEnabled());
    EXPECT_EQ(md.text(), sample);
    const QTextBlock heading = doc.begin();
    EXPECT_DOUBLE_EQ(heading.blockFormat().topMargin(), h.style.size * 0.9);
    QTextCursor c(&doc);
    c.setPosition(1);
    EXPECT_LT(c.charFormat().fontPointSize(), 1); // "#" hidden
    c.setPosition(4);
    EXPECT_GE(c.charFormat().fontWeight(), QFont::Bold);
    EXPECT_EQ(md.decorations(), h.highlight(*new StyledText(sample), {Ranges::notFound, 0}));
    EXPECT_TRUE(h.tables().first().rendered);
}

TEST(MarkdownDocument, RandomEditsEqualAFreshRestyle)
{
    QTextDocument doc;
    MarkdownHighlighter h(testStyle());
    h.imageSize = fixedImage;
    h.noteTitles = {"packing"};
    MarkdownDocument md(&doc, &h);
    md.load(sample);

    // Pieces that restyle only their lines, and pieces that reshape the text around them.
    const QStringList local
        = {"x",   " ",  "**", "_",      "#",         "# ",    "- ", "- [ ] ", "[[",
           "]]",  "==", "~~", "@today", " @working", "#tag ", "> ", "1. ",    "![i](https://e.org/i.png)",
           "---", "\t", "@"};
    const QStringList wide = {"\n", "`", "```\n", "|", "| a | b |\n|---|---|\n", "\n\n", "\n@due(2025-01-01)"};
    for (quint32 seed : {20240611u, 7u, 99u}) {
        QRandomGenerator rng(seed);
        int windowed = 0;
        for (int step = 1; step <= 600; ++step) {
            QTextCursor cursor(&doc);
            const int length = doc.characterCount() - 1;
            const int at = rng.bounded(length + 1);
            cursor.setPosition(at);
            const int op = rng.bounded(10);
            if (op < 3 && length > 0) {
                cursor.setPosition(qMin(length, at + 1 + rng.bounded(6)), QTextCursor::KeepAnchor);
                cursor.removeSelectedText();
            } else if (op < 8) {
                cursor.insertText(local[rng.bounded(local.size())]);
            } else if (op < 9) {
                cursor.insertText(wide[rng.bounded(wide.size())]);
            } // else only the cursor moves
            const QString text = doc.toPlainText();
            ASSERT_EQ(md.text(), text) << "seed " << seed << " step " << step;
            const TextRange active
                = rng.bounded(5) == 0 ? TextRange{Ranges::notFound, 0} : paragraphAt(text, cursor.position());
            md.restyle(active);
            windowed += md.lastWrites().windowed;
            if (step % 5 != 0)
                continue;

            ASSERT_NO_FATAL_FAILURE(expectSameAsFreshLoad(
                doc, md, h, text, active, "seed " + std::to_string(seed) + " step " + std::to_string(step)));
        }
        // Many steps restyle only their lines; the comparisons above hold for both paths.
        EXPECT_GT(windowed, 30);
    }
}

// A long note opened with only a stretch styled at once: the rest comes in slices, and edits and
// caret moves made before the slices end keep their own styling. Once done, the document carries
// what a full load of the same text carries.
TEST(MarkdownDocument, SlicedLoadEqualsAFullLoadWithEditsBetweenSlices)
{
    QString note;
    for (int i = 0; i < 100; ++i)
        note += sample;
    const QStringList pieces = {"x", " ", "**", "#", "- [ ] ", "[[", "]]", "#tag ", "> ", "\n", "`", "|"};
    for (quint32 seed : {5u, 77u, 2024u}) {
        QTextDocument doc;
        MarkdownHighlighter h(testStyle());
        h.imageSize = fixedImage;
        h.noteTitles = {"packing"};
        MarkdownDocument md(&doc, &h);
        // Short slices, so edits land before, in and after the stretch styled next.
        md.setSliceLength(1500);
        const TextRange first{note.size() / 2, 300};
        md.load(note, {Ranges::notFound, 0}, first);
        ASSERT_TRUE(md.hasPendingStyle());
        {
            QTextDocument fresh;
            MarkdownHighlighter h2(testStyle());
            h2.imageSize = fixedImage;
            h2.noteTitles = h.noteTitles;
            MarkdownDocument md2(&fresh, &h2);
            md2.load(note);
            const Snapshot a(doc), b(fresh);
            // Line breaks stand for the paragraph before them, which may start before the stretch.
            for (qsizetype i = first.location; i < first.end(); ++i)
                ASSERT_TRUE(note[i] == '\n' || a.characters[i] == b.characters[i]) << "character " << i;
            // Far from the first stretch nothing is styled yet.
            EXPECT_FALSE(a.characters[10] == b.characters[10] && a.characters[20] == b.characters[20]);
            // A slice styles one stretch and leaves the rest waiting; one seed edits before it.
            if (seed != 5u) {
                md.styleSlice(0);
                EXPECT_TRUE(md.hasPendingStyle());
            }
        }
        QRandomGenerator rng(seed);
        TextRange active{Ranges::notFound, 0};
        for (int step = 0; step < 60 && md.hasPendingStyle(); ++step) {
            QTextCursor cursor(&doc);
            const int length = doc.characterCount() - 1;
            cursor.setPosition(rng.bounded(length + 1));
            if (rng.bounded(4) == 0 && cursor.position() < length) {
                cursor.setPosition(qMin(length, cursor.position() + 1 + rng.bounded(4)), QTextCursor::KeepAnchor);
                cursor.removeSelectedText();
            } else {
                // Mostly pieces that restyle only their lines; a few reshape the whole note.
                const int pick = rng.bounded(10) == 0 ? rng.bounded(pieces.size()) : rng.bounded(9);
                cursor.insertText(pieces[pick]);
            }
            active = paragraphAt(doc.toPlainText(), cursor.position());
            md.restyle(active);
            if (rng.bounded(2) == 0)
                md.styleSlice(0); // one stretch
        }
        md.styleSlice();
        EXPECT_FALSE(md.hasPendingStyle());

        ASSERT_NO_FATAL_FAILURE(
            expectSameAsFreshLoad(doc, md, h, doc.toPlainText(), active, "seed " + std::to_string(seed)));
    }
}

// A long note keeps its text with a gap at the last edit: edits far apart and near each other,
// slices and restyles between them, read in pieces (which leave the gap open), hashed and whole,
// give the text the document holds; once the slices are done and after more edits styled one by
// one, the document carries what a full load of the same text carries.
TEST(MarkdownDocument, ALongNoteEditedAroundItsGapEqualsAFullLoad)
{
    QString note;
    while (note.size() < 100 * 1000)
        note += sample;
    const QStringList pieces = {"x", " ", "**", "#", "- [ ] ", "[[", "]]", "#tag ", "> ", "\n", "`", "|", "```\n"};
    for (quint32 seed : {3u, 41u}) {
        QTextDocument doc;
        MarkdownHighlighter h(testStyle());
        h.imageSize = fixedImage;
        h.noteTitles = {"packing"};
        MarkdownDocument md(&doc, &h);
        md.setSliceLength(4000);
        md.load(note, {Ranges::notFound, 0}, {note.size() / 2, 3000});
        QRandomGenerator rng(seed);
        TextRange active{Ranges::notFound, 0};
        qsizetype caret = note.size() / 2;
        for (int step = 1; step <= 150; ++step) {
            const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step);
            QTextCursor cursor(&doc);
            const int length = doc.characterCount() - 1;
            // Mostly typing on at the caret; now and then far away.
            if (rng.bounded(6) == 0)
                caret = rng.bounded(length + 1);
            cursor.setPosition(int(qBound<qsizetype>(0, caret, qsizetype(length))));
            if (rng.bounded(5) == 0 && cursor.position() < length) {
                cursor.setPosition(qMin(length, cursor.position() + 1 + rng.bounded(4)), QTextCursor::KeepAnchor);
                cursor.removeSelectedText();
            } else {
                const int pick = rng.bounded(12) == 0 ? rng.bounded(pieces.size()) : rng.bounded(9);
                cursor.insertText(pieces[pick]);
            }
            caret = cursor.position();
            const QString text = doc.toPlainText();
            active = paragraphAt(text, caret);
            md.restyle(active);
            if (rng.bounded(3) == 0)
                md.styleSlice(0);
            ASSERT_EQ(md.length(), text.size()) << where;
            const qsizetype from = qMax<qsizetype>(0, caret - 50);
            ASSERT_EQ(md.mid(from, 100), text.mid(from, 100)) << where;
            ASSERT_EQ(md.at(text.size() - 1), text.back()) << where;
            // Read across the gap, the text hashes as it does in one piece.
            ASSERT_EQ(md.textHash(), MarkdownDocument::hashOf(text)) << where;
            if (step % 30 == 0) {
                ASSERT_EQ(md.copyText(), text) << where;
                ASSERT_EQ(md.text(), text) << where;
            }
            if (step == 100) {
                md.styleSlice();
                ASSERT_FALSE(md.hasPendingStyle());
                ASSERT_NO_FATAL_FAILURE(expectSameAsFreshLoad(doc, md, h, text, active, where));
            }
        }
        const QString text = doc.toPlainText();
        ASSERT_EQ(md.copyText(), text);
        md.styleSlice();
        ASSERT_NO_FATAL_FAILURE(expectSameAsFreshLoad(doc, md, h, text, active, "seed " + std::to_string(seed)));
        ASSERT_EQ(md.text(), text);
    }
}

// The copy a long note hands over is the text after edits near and far apart, whichever earlier
// copies are still held elsewhere. A held copy is never written to; one no one holds is brought up
// to the text in place, so a hand-over after typing costs no fresh buffer.
TEST(MarkdownDocument, SharedCopiesFollowTheTextAndAreWrittenOnlyWhenNoOneHoldsThem)
{
    QString note;
    while (note.size() < 100 * 1000)
        note += sample;
    const QStringList pieces = {"x", "\n", "- [ ] ", "longer inserted words ", ""};
    for (quint32 seed : {5u, 77u}) {
        QTextDocument doc;
        MarkdownHighlighter h(testStyle());
        MarkdownDocument md(&doc, &h);
        md.load(note, {Ranges::notFound, 0}, {0, 3000});
        QRandomGenerator rng(seed);
        // Copies held elsewhere (a save, a merge base, a reader) with the text each must keep.
        QList<std::pair<QString, QString>> held;
        qsizetype caret = note.size() / 2;
        int handOvers = 0;
        for (int step = 1; step <= 200; ++step) {
            const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step);
            QTextCursor cursor(&doc);
            const int length = doc.characterCount() - 1;
            if (rng.bounded(5) == 0)
                caret = rng.bounded(length + 1);
            cursor.setPosition(int(qBound<qsizetype>(0, caret, qsizetype(length))));
            if (rng.bounded(3) == 0 && cursor.position() < length)
                cursor.setPosition(qMin(length, cursor.position() + 1 + rng.bounded(40)), QTextCursor::KeepAnchor);
            cursor.insertText(pieces[rng.bounded(pieces.size())]);
            caret = cursor.position();
            if (rng.bounded(4) != 0)
                continue;
            const QString expected = doc.toPlainText();
            const QChar *was = nullptr;
            {
                const QString last = md.sharedCopy();
                was = last.constData();
            }
            // Handing over twice without an edit gives the same copy.
            ASSERT_EQ(md.sharedCopy().constData(), was) << where;
            const QString copy = md.sharedCopy();
            ASSERT_EQ(copy, expected) << where;
            ASSERT_TRUE(md.isCurrentCopy(copy)) << where;
            for (const auto &[text, wanted] : std::as_const(held))
                ASSERT_EQ(text, wanted) << where;
            // Held on, or let go: some holders finish before the next hand-over.
            if (rng.bounded(2) == 0)
                held.append({copy, expected});
            while (!held.isEmpty() && rng.bounded(2) == 0)
                held.removeAt(rng.bounded(held.size()));
            ++handOvers;
        }
        EXPECT_GT(handOvers, 10);
        for (const auto &[text, wanted] : std::as_const(held))
            EXPECT_EQ(text, wanted);
    }

    // Nothing held: the next hand-over writes into the copy handed over last, not a new one.
    QTextDocument doc;
    MarkdownHighlighter h(testStyle());
    MarkdownDocument md(&doc, &h);
    md.load(note, {Ranges::notFound, 0}, {0, 3000});
    const QChar *first = md.sharedCopy().constData();
    QTextCursor cursor(&doc);
    cursor.setPosition(note.size() / 2);
    cursor.insertText("typed");
    EXPECT_EQ(md.sharedCopy().constData(), first);
    EXPECT_EQ(md.sharedCopy(), doc.toPlainText());
    // Held elsewhere (a save writing it) the copy is left alone and a new one made.
    QString last = md.sharedCopy();
    cursor.insertText(" more");
    const QString second = md.sharedCopy();
    EXPECT_NE(second.constData(), last.constData());
    EXPECT_EQ(second, doc.toPlainText());
    EXPECT_TRUE(last.contains("typed") && !last.contains("more"));
    // Once let go, that earlier copy takes the edits since it was made while the last is held.
    last = QString();
    cursor.setPosition(10);
    cursor.insertText("far away ");
    cursor.setPosition(doc.characterCount() - 1);
    cursor.insertText("at the end");
    const QString third = md.sharedCopy();
    EXPECT_EQ(third.constData(), first);
    EXPECT_EQ(third, doc.toPlainText());
    EXPECT_TRUE(second.contains(" more") && !second.contains("far away"));
}

// Keys typed in or out of the first lines of a long note before its slices are done restyle their
// own lines and keep the rest of the first lines' finds: the document, its decorations, tables and
// pictures are then what styling the moved first lines again whole gives.
TEST(MarkdownDocument, KeysInTheFirstLinesEqualTheFirstLinesStyledAgain)
{
    // Prose, with a table, a code block and a picture among the first lines.
    QString note;
    for (int i = 0; i < 80; ++i) {
        note += QStringLiteral("## Part %1\n\nSome **bold** and `code` with [[Packing]] #tag and a "
                               "[link](https://example.org)\n- [ ] task %1\n> quoted\n\n")
                    .arg(i);
        if (i == 40)
            note += QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |\n\n```\nlet x = 1;\n```\n"
                                   "![map](https://example.org/map.png)\n\n");
    }
    auto wholeLines = [](const QString &text, qsizetype from, qsizetype to) {
        from = Ranges::lineStart(text, from);
        if (to > from && text[to - 1] == '\n')
            return TextRange{from, to - from};
        const qsizetype feed = text.indexOf('\n', to);
        to = feed < 0 ? text.size() : feed + 1;
        return TextRange{from, to - from};
    };
    const QStringList pieces = {"x",  " ",  "**", "_",      "#",     "# ", "- ", "- [ ] ",
                                "[[", "]]", "==", "@today", "#tag ", "> ", "\n", "![i](https://e.org/i.png)"};
    for (quint32 seed : {11u, 808u}) {
        QTextDocument doc;
        MarkdownHighlighter h(testStyle());
        h.imageSize = fixedImage;
        h.noteTitles = {"packing"};
        MarkdownDocument md(&doc, &h);
        md.setSliceLength(2000);
        const qsizetype start = note.indexOf(QStringLiteral("## Part 38"));
        md.load(note, {Ranges::notFound, 0}, {start, 1200});
        TextRange first = wholeLines(note, start, note.indexOf('\n', start + 1200) + 1);
        ASSERT_TRUE(note.mid(first.location, first.length).contains(QStringLiteral("```\nlet")));
        QRandomGenerator rng(seed);
        qsizetype caret = first.location + first.length / 2;
        for (int step = 1; step <= 60; ++step) {
            const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step);
            // Now and then the caret goes elsewhere in the first lines, or out of them.
            const int jump = rng.bounded(10);
            if (jump == 0)
                caret = first.location + 1 + rng.bounded(int(first.length - 2));
            else if (jump == 1)
                caret = rng.bounded(doc.characterCount() - 1);
            QTextCursor cursor(&doc);
            cursor.setPosition(int(caret));
            const qsizetype before = doc.characterCount();
            if (rng.bounded(5) == 0) {
                cursor.deletePreviousChar();
            } else {
                cursor.insertText(pieces[rng.bounded(pieces.size())]);
            }
            const qsizetype delta = doc.characterCount() - before;
            const qsizetype at = delta < 0 ? caret + delta : caret;
            caret = cursor.position();
            const QString text = doc.toPlainText();
            // The first lines move with the text, as the document moves them.
            const qsizetype removed = qMax<qsizetype>(0, -delta), inserted = qMax<qsizetype>(0, delta);
            auto moved = [&](qsizetype x) {
                return x >= at + removed ? x + delta : qMin(x, at + inserted);
            };
            first = wholeLines(text, moved(first.location), moved(first.end()));
            const TextRange active = paragraphAt(text, caret);
            md.restyle(active);
            // An edit that joins a line to the table or the code block has the whole note styled.
            if (!md.hasPendingStyle())
                break;

            QTextDocument fresh;
            MarkdownHighlighter h2(testStyle());
            h2.imageSize = fixedImage;
            h2.noteTitles = h.noteTitles;
            MarkdownDocument md2(&fresh, &h2);
            md2.setSliceLength(2000);
            md2.load(text, active, {first.location, first.length - 1});
            ASSERT_EQ(md.decorations(), md2.decorations()) << where;
            ASSERT_EQ(h.images(), h2.images()) << where;
            ASSERT_EQ(h.tables().size(), h2.tables().size()) << where;
            ASSERT_EQ(h.diagrams(), h2.diagrams()) << where;
            const Snapshot a(doc), b(fresh);
            for (qsizetype i = first.location; i < first.end(); ++i)
                ASSERT_TRUE(text[i] == '\n' || a.characters[i] == b.characters[i]) << where << " character " << i;
        }
    }
}

// The lines a sliced load styles first are highlighted alone where nothing outside them can change
// their look, and carry what a full load gives them; fences and tables across their ends make the
// load style the stretches up to their end at once. Once the slices are done, every case carries
// what a full load carries.
TEST(MarkdownDocument, FirstLinesStyledAloneEqualAFullLoad)
{
    QString prose;
    for (int i = 0; i < 40; ++i)
        prose += QStringLiteral("## Part %1\n\nSome **bold** and `code` with [[Packing]] #tag and a "
                                "[link](https://example.org)\n- [ ] task %1\n> quoted\n\n")
                     .arg(i);
    const QString fenced = QStringLiteral("```\nlet x = 1;\n```\n");
    const QString table = QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |\n");
    const QString diagram = QStringLiteral("```mermaid\ngraph TD\nA-->B\n```\n");
    const qsizetype middle = prose.size() / 2;
    const qsizetype at = prose.indexOf('\n', middle) + 1;
    struct Case
    {
        const char *name;
        QString text;
        TextRange first;
        bool alone;
    };
    const QList<Case> cases = {
        {"prose at the top", prose, {0, 600}, true},
        {"prose in the middle", prose, {middle, 600}, true},
        {"closed blocks before and inside", fenced + table + prose + diagram + fenced + prose, {0, 1200}, true},
        {"a fence open across the start",
         prose.left(at) + QStringLiteral("```\n") + prose.mid(at) + fenced,
         {at + 40, 300},
         false},
        {"a fence open across the end", QStringLiteral("```\n") + prose, {0, 300}, false},
        {"a table across the end", prose.left(at) + table + prose.mid(at), {at - 200, 200}, false},
    };
    for (const Case &c : cases) {
        QTextDocument doc;
        MarkdownHighlighter h(testStyle());
        h.imageSize = fixedImage;
        h.noteTitles = {"packing"};
        MarkdownDocument md(&doc, &h);
        md.setSliceLength(400);
        md.load(c.text, {Ranges::notFound, 0}, c.first);
        QTextDocument fresh;
        MarkdownHighlighter h2(testStyle());
        h2.imageSize = fixedImage;
        h2.noteTitles = h.noteTitles;
        MarkdownDocument md2(&fresh, &h2);
        md2.load(c.text);
        {
            const Snapshot a(doc), b(fresh);
            ASSERT_EQ(a.characters.size(), b.characters.size()) << c.name;
            for (qsizetype i = c.first.location; i < c.first.end(); ++i)
                ASSERT_TRUE(c.text[i] == '\n' || a.characters[i] == b.characters[i]) << c.name << " character " << i;
        }
        // Alone, the decorations are those of the first lines only until the whole note is
        // highlighted; otherwise the stretches up to their end are styled at once.
        if (c.alone) {
            EXPECT_NE(md.decorations(), md2.decorations()) << c.name;
            EXPECT_TRUE(md.hasPendingStyle()) << c.name;
        }
        const TextRange active = paragraphAt(c.text, c.first.location);
        md.restyle(active); // the caret placed before the first slice
        md.styleSlice();
        EXPECT_FALSE(md.hasPendingStyle()) << c.name;
        ASSERT_NO_FATAL_FAILURE(expectSameAsFreshLoad(doc, md, h, c.text, active, c.name));
    }
    // A document holds line feeds only; other line breaks in a text make its lines unfit alone.
    MarkdownHighlighter h(testStyle());
    const QString broken = prose.left(100) + QStringLiteral("\r") + prose.mid(100);
    EXPECT_FALSE(h.highlightLines(broken, {0, broken.indexOf('\n', 300) + 1}, {Ranges::notFound, 0}));
    EXPECT_TRUE(h.highlightLines(prose, {0, prose.indexOf('\n', 300) + 1}, {Ranges::notFound, 0}));
}

// The rest of a long note is highlighted stretch by stretch. Whatever the stretch length, so
// wherever the stretches would end, fenced blocks (closed, with table-like lines inside, a diagram,
// one never closed), tables and odd line breaks are styled as one highlight of the whole note styles
// them; an edit or a caret move before, in or after the stretch styled next changes nothing in that.
TEST(MarkdownDocument, SlicesEqualAWholeHighlight)
{
    QString note;
    for (int i = 0; i < 12; ++i) {
        note += QStringLiteral("## Part %1\n\nSome **bold** and `code` with [[Packing]] #tag\n- [ ] task %1\n> q\n\n")
                    .arg(i);
        if (i % 3 == 0)
            note += QStringLiteral("```\nlet x = 1;\n| not | a table |\n\n- [ ] not a task\n```\n");
        if (i % 4 == 1)
            note += QStringLiteral("| a | b |\n|---|---|\n| 1 | `2` |\n| 3 | **4** |\n");
        if (i == 5)
            note += QStringLiteral("```mermaid\ngraph TD\nA-->B\n```\nend\rof line\n");
        if (i == 7)
            note += QStringLiteral("![map](https://example.org/map.png)\n---\n");
    }
    const QString unclosed = note + QStringLiteral("```\nopen to the end\n- [ ] no task\n");
    struct Step
    {
        const char *name;
        std::function<void(QTextDocument &, MarkdownDocument &)> act;
    };
    auto typeAt = [](qsizetype at, QString what) {
        return [at, what](QTextDocument &doc, MarkdownDocument &md) {
            QTextCursor cursor(&doc);
            cursor.setPosition(int(qMin<qsizetype>(at, doc.characterCount() - 1)));
            cursor.insertText(what);
            md.restyle(paragraphAt(md.text(), cursor.position()));
        };
    };
    const QList<Step> steps = {
        {"no edit",
         [](QTextDocument &, MarkdownDocument &) {
         }},
        {"a word near the start", typeAt(30, "x")},
        {"a fence near the start", typeAt(60, "```\n")},
        {"a pipe in the middle", typeAt(note.size() / 2, "|")},
        {"a line near the end", typeAt(note.size() - 20, "\n- [ ] new\n")},
        {"a caret move",
         [](QTextDocument &, MarkdownDocument &md) {
             md.restyle(paragraphAt(md.text(), 200));
         }},
    };
    for (const QString &text : {note, unclosed}) {
        for (qsizetype length : {1, 37, 120, 400, 100000}) {
            for (const Step &step : steps) {
                const std::string where
                    = std::to_string(text.size()) + " chars, slices of " + std::to_string(length) + ", " + step.name;
                QTextDocument doc;
                MarkdownHighlighter h(testStyle());
                h.imageSize = fixedImage;
                h.diagramSize = [](const QString &) {
                    return std::optional<QSizeF>(QSizeF(300, 200));
                };
                h.noteTitles = {"packing"};
                MarkdownDocument md(&doc, &h);
                md.setSliceLength(length);
                md.load(text, {Ranges::notFound, 0}, {text.size() / 3, 200});
                md.styleSlice(0); // one slice or a few
                step.act(doc, md);
                md.styleSlice();
                ASSERT_FALSE(md.hasPendingStyle()) << where;
                ASSERT_NO_FATAL_FAILURE(expectSameAsFreshLoad(doc, md, h, md.text(), md.lastActive(), where));
                // The highlighter then follows edits by their lines where it would after a whole
                // highlight.
                QTextDocument wholeDoc;
                MarkdownHighlighter wholeH(testStyle());
                wholeH.imageSize = fixedImage;
                wholeH.diagramSize = h.diagramSize;
                wholeH.noteTitles = h.noteTitles;
                MarkdownDocument whole(&wholeDoc, &wholeH);
                whole.load(md.text(), md.lastActive());
                for (auto [d, m] : {std::pair{&doc, &md}, std::pair{&wholeDoc, &whole}}) {
                    QTextCursor cursor(d);
                    cursor.setPosition(int(m->text().indexOf("Some")));
                    cursor.insertText("y");
                    m->restyle(paragraphAt(m->text(), cursor.position()));
                }
                EXPECT_EQ(md.lastWrites().windowed, whole.lastWrites().windowed) << where;
                EXPECT_TRUE(md.lastWrites().windowed || step.name == std::string("a pipe in the middle")) << where;
                ASSERT_NO_FATAL_FAILURE(expectSameAsFreshLoad(doc, md, h, md.text(), md.lastActive(), where));
            }
        }
    }
}

// Lines styled alone while the slices are pending carry at once what a whole highlight gives them,
// also after an edit elsewhere opened a code block over them in a note that had none.
TEST(MarkdownDocument, EditsBeforeTheSlicesEndStyleTheirLinesAtOnce)
{
    QString note;
    for (int i = 0; i < 60; ++i)
        note += QStringLiteral("Line %1 with **bold** and #tag\n- [ ] task %1\n").arg(i);
    QTextDocument doc;
    MarkdownHighlighter h(testStyle());
    MarkdownDocument md(&doc, &h);
    md.setSliceLength(200);
    md.load(note, {Ranges::notFound, 0}, {note.size() / 2, 200});
    md.styleSlice(0);
    ASSERT_TRUE(md.hasPendingStyle());
    QTextCursor cursor(&doc);
    cursor.setPosition(int(note.indexOf("Line 3 ")));
    cursor.insertText("```\n");
    md.restyle(paragraphAt(md.text(), cursor.position()));
    const qsizetype typed = md.text().indexOf("Line 40 ") + 5;
    cursor.setPosition(int(typed));
    cursor.insertText("x");
    md.restyle(paragraphAt(md.text(), cursor.position()));
    ASSERT_NO_FATAL_FAILURE(expectTypedLineAsFreshLoad(doc, md, typed, "typed"));
    md.styleSlice();
    ASSERT_NO_FATAL_FAILURE(expectSameAsFreshLoad(doc, md, h, md.text(), md.lastActive(), "done"));
}

// Keys in what the slices already styled take their lines' place in the slices, which go on from
// where they were instead of styling the rest again: they finish in as many idle moments as with
// no key, and the note then carries what a fresh load carries. A key after the caret left a
// paragraph has the slices styled again from there; one that changes what lies outside its lines (a
// fence, a table's cell) has the rest styled at once.
TEST(MarkdownDocument, KeysInTheStyledSlicesKeepTheirProgress)
{
    QString note;
    for (int i = 0; i < 60; ++i) {
        note += QStringLiteral("## Part %1\n\nSome **bold** and `code` with [[Packing]] #tag\n- [ ] task %1\n> q\n\n")
                    .arg(i);
        if (i % 4 == 1)
            note += QStringLiteral("| a | b |\n|---|---|\n| 1 | `2` |\n");
        if (i % 5 == 2)
            note += QStringLiteral("```\nlet x = %1;\n```\n![map](https://example.org/map.png)\n---\n").arg(i);
        if (i % 5 == 3)
            note += QStringLiteral("```mermaid\ngraph TD\nA-->B\n```\n");
    }
    // Whether the slices keep their progress, style again from the keys, or style the rest now.
    enum Progress { Kept, Rewound, StyledNow };
    struct Case
    {
        const char *name;
        QList<Key> keys;
        Progress slices;
    };
    const QList<Case> cases = {
        {"letters in a word",
         {{"with [[Packing]] #tag\n- [ ] task 3\n", 0, "x"}, {"with [[Packing]] #tag\n- [ ] task 3\n", 0, "y"}},
         Kept},
        {"markup made and unmade", {{"task 3\n", 0, "**"}, {"task 3\n", 6, "**"}, {"task 3**\n", 8, ""}}, Kept},
        {"a line split and typed in",
         {{"with [[Packing]] #tag\n- [ ] task 2", 0, "\n"}, {"with [[Packing]] #tag\n- [ ] task 2", 0, "z"}},
         Kept},
        {"a to-do ticked", {{"- [ ] task 4", 4, ""}, {"- [] task 4", 3, "x"}}, Kept},
        {"a line joined to the one before", {{"- [ ] task 3", 0, ""}}, Kept},
        // The paragraph the caret left was styled with its markup shown.
        {"a key in another paragraph", {{"- [ ] task 3", 6, "x"}, {"- [ ] task 4", 6, "x"}}, Rewound},
        {"a cell typed in a table", {{"| 1 | `2` |", 2, "9"}}, StyledNow},
        {"a fence opened", {{"## Part 3\n", 0, "```\n"}}, StyledNow},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto open = [&](QTextDocument &doc, MarkdownHighlighter &h, MarkdownDocument &md) {
            h.imageSize = fixedImage;
            h.diagramSize = [](const QString &) {
                return std::optional<QSizeF>(QSizeF(300, 200));
            };
            h.noteTitles = {"packing"};
            md.setSliceLength(200);
            md.load(note, {Ranges::notFound, 0}, {note.size() - 400, 200});
            // Past the edited lines, well short of the end.
            for (int i = 0; i < 6; ++i)
                md.styleSlice(0);
            ASSERT_TRUE(md.hasPendingStyle());
            Q_UNUSED(doc);
        };
        auto finish = [](MarkdownDocument &md) {
            int slices = 0;
            for (; md.hasPendingStyle() && slices < 1000; ++slices)
                md.styleSlice(0);
            return slices;
        };
        QTextDocument plainDoc;
        MarkdownHighlighter plainH(testStyle());
        MarkdownDocument plainMd(&plainDoc, &plainH);
        ASSERT_NO_FATAL_FAILURE(open(plainDoc, plainH, plainMd));
        const int untouched = finish(plainMd);

        QTextDocument doc;
        MarkdownHighlighter h(testStyle());
        MarkdownDocument md(&doc, &h);
        ASSERT_NO_FATAL_FAILURE(open(doc, h, md));
        for (const Key &key : c.keys) {
            ASSERT_GE(press(doc, md, key), 0) << key.at;
            // Only its lines look different: the view repaints them alone.
            if (c.slices == Kept) {
                EXPECT_TRUE(md.lastWrites().windowed) << key.at;
            }
        }
        const int slices = finish(md);
        switch (c.slices) {
        case Kept: EXPECT_LE(slices, untouched + 1); break;
        case Rewound: EXPECT_GT(slices, untouched + 1); break;
        case StyledNow: EXPECT_EQ(slices, 0); break;
        }
        ASSERT_NO_FATAL_FAILURE(expectSameAsFreshLoad(doc, md, h, md.text(), md.lastActive(), c.name));
    }
}

// Keys typed again and again in the same lines of a note whose slices are still pending, or of one
// styled by range, while other keys open, close or break code fences before them, in them or right
// after them: the typed lines always carry what a whole highlight gives them, and so does the whole
// note in the end.
TEST(MarkdownDocument, KeysAroundCodeFencesWhileSlicingStyleTheirLinesAsAWholeHighlight)
{
    QString note;
    for (int i = 0; i < 40; ++i) {
        note += QStringLiteral("Line %1 with **bold** and #tag\n").arg(i);
        if (i % 9 == 4)
            note += QStringLiteral("```\nlet x = %1;\n```\n").arg(i);
    }
    struct Case
    {
        const char *name;
        QList<Key> keys;
    };
    const QList<Case> cases = {
        {"letters in one line after closed blocks",
         {{"Line 30 ", 8, "a"}, {"Line 30 ", 9, "b"}, {"Line 30 ", 10, "c"}}},
        {"a fence opened before the typed lines",
         {{"Line 30 ", 8, "a"}, {"Line 20 ", 0, "```\n"}, {"Line 30 ", 9, "b"}, {"Line 30 ", 10, "c"}}},
        {"a fence opened at the typed line's start",
         {{"Line 30 ", 8, "a"}, {"Line 30 ", 0, "```\n"}, {"Line 31 ", 8, "b"}, {"Line 30 ", 9, "c"}}},
        {"a closing fence broken before the typed lines",
         {{"Line 30 ", 8, "a"}, {"let x = 22;\n```", 15, "z"}, {"Line 30 ", 9, "b"}}},
        {"a closing fence mended again",
         {{"let x = 22;\n```", 15, "z"}, {"Line 30 ", 8, "a"}, {"let x = 22;\n```z", 16, ""}, {"Line 30 ", 9, "b"}}},
        {"a line joined to a closing fence", {{"Line 23 ", 8, "a"}, {"Line 23 ", 0, ""}, {"Line 23 ", 9, "b"}}},
        {"a backtick typed in the line", {{"Line 30 ", 8, "a"}, {"Line 30 ", 9, "`"}, {"Line 30 ", 10, "b"}}},
    };
    for (const bool ranged : {false, true})
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(ranged ? "styled by range" : "sliced");
            QTextDocument doc;
            MarkdownHighlighter h(testStyle());
            MarkdownDocument md(&doc, &h);
            md.setSliceLength(200);
            if (ranged)
                md.setRangedFrom(1000);
            md.load(note, {Ranges::notFound, 0}, {note.indexOf("Line 28 "), 200});
            md.styleSlice(0);
            for (const Key &key : c.keys) {
                const qsizetype typed = press(doc, md, key);
                ASSERT_GE(typed, 0) << key.at;
                ASSERT_NO_FATAL_FAILURE(expectTypedLineAsFreshLoad(doc, md, typed, std::string("after ") + key.typed));
                // What an idle moment styles between keys.
                md.styleSlice(0);
            }
            if (!ranged) {
                md.styleSlice();
                ASSERT_NO_FATAL_FAILURE(expectSameAsFreshLoad(doc, md, h, md.text(), md.lastActive(), c.name));
            }
        }
}

// A note styled by range carries what a whole highlight gives the lines the view shows, wherever
// the view goes (into a code block or a table, whose lines style each other) and after edits in
// view, far from it, and ones that open a code block; the rest waits, with no idle work on it.
TEST(MarkdownDocument, ALongNoteIsStyledAroundWhatTheViewShows)
{
    QString note;
    for (int i = 0; i < 200; ++i)
        note += sample;
    QTextDocument doc;
    MarkdownHighlighter h(testStyle());
    h.imageSize = fixedImage;
    h.noteTitles = {"packing"};
    MarkdownDocument md(&doc, &h);
    md.setRangedFrom(10000);
    md.setSliceLength(600);
    md.load(note, {Ranges::notFound, 0}, {note.size() / 2, 500});
    ASSERT_TRUE(md.isRanged());
    EXPECT_FALSE(md.hasPendingStyle());

    // The characters, paragraphs and decorations of `range` are a fresh whole load's.
    // (Without `decorations`, for lines out of view: the view has only those of the lines it shows.)
    auto expectStyled = [&](TextRange range, const std::string &where, bool decorations = true) {
        QTextDocument fresh;
        MarkdownHighlighter h2(testStyle());
        h2.imageSize = fixedImage;
        h2.noteTitles = h.noteTitles;
        MarkdownDocument md2(&fresh, &h2);
        const QString text = md.text();
        md2.load(text, md.lastActive());
        const Snapshot a(doc), b(fresh);
        ASSERT_EQ(a.characters.size(), b.characters.size()) << where;
        for (qsizetype i = range.location; i < range.end(); ++i)
            ASSERT_TRUE(text[i] == '\n' || a.characters[i] == b.characters[i]) << where << " character " << i;
        for (QTextBlock block = doc.findBlock(int(range.location)); block.isValid() && block.position() < range.end();
             block = block.next())
            ASSERT_TRUE(block.blockFormat() == fresh.findBlockByNumber(block.blockNumber()).blockFormat())
                << where << " paragraph " << block.blockNumber();
        auto within = [&](const QList<Decoration> &all) {
            QList<Decoration> in;
            for (const Decoration &d : all)
                if (d.range.location >= range.location && d.range.end() <= range.end())
                    in.append(d);
            return in;
        };
        if (decorations) {
            ASSERT_FALSE(within(md2.decorations()).isEmpty()) << where;
            ASSERT_EQ(within(md.decorations()), within(md2.decorations())) << where;
        }
        // Far from what was shown nothing is styled.
        const qsizetype far = text.size() - 3;
        ASSERT_FALSE(a.characters[far] == b.characters[far]) << where;
    };
    ASSERT_NO_FATAL_FAILURE(expectStyled(paragraphAt(note, note.size() / 2 + 100), "loaded"));

    const qsizetype table = note.indexOf("| Mon", note.size() / 4);
    const qsizetype fence = note.indexOf("code # not", note.size() / 3);
    for (const qsizetype at : {table, fence}) {
        const TextRange shown{at, 200};
        EXPECT_TRUE(md.show(shown));
        ASSERT_NO_FATAL_FAILURE(expectStyled(shown, "shown at " + std::to_string(at)));
        EXPECT_FALSE(md.show(shown)) << "styled already";
    }

    struct Edit
    {
        const char *name;
        qsizetype at;
        QString typed;
        bool inView;
    };
    const qsizetype shown = note.indexOf("Some **bold**", note.size() / 3);
    md.show({shown, 200});
    const Edit edits[] = {
        {"a letter in view", shown + 5, "x", true},
        {"a heading far away", 0, "# ", false},
        {"a code fence in view", shown, "```\n", true},
        {"a pipe in view", shown + 2, "|", true},
    };
    for (const Edit &e : edits) {
        QTextCursor cursor(&doc);
        cursor.setPosition(int(e.at));
        cursor.insertText(e.typed);
        md.restyle(paragraphAt(md.text(), cursor.position()));
        ASSERT_NO_FATAL_FAILURE(expectStyled(paragraphAt(md.text(), e.at), e.name, e.inView));
        ASSERT_NO_FATAL_FAILURE(expectStyled({shown, 200}, e.name));
    }
    EXPECT_FALSE(md.hasPendingStyle());
}

TEST(MarkdownDocument, RestyleWritesOnlyWhatChanged)
{
    QTextDocument doc;
    MarkdownHighlighter h(testStyle());
    h.imageSize = fixedImage;
    MarkdownDocument md(&doc, &h);
    md.load(sample);
    md.restyle({Ranges::notFound, 0});
    EXPECT_EQ(md.lastWrites().runs, 0);
    EXPECT_EQ(md.lastWrites().paragraphs, 0);

    // A typed character takes the format of the one before it: where that is the one it wants,
    // nothing is written; after hidden markup, it is written over.
    struct Key
    {
        const char *after;
        int writes;
    } keys[] = {{"Some", 0}, {"**bold**", 1}};
    QString text = sample;
    for (const Key &key : keys) {
        const qsizetype at = text.indexOf(key.after) + qsizetype(strlen(key.after));
        QTextCursor cursor(&doc);
        cursor.setPosition(int(at));
        cursor.insertText("x");
        text.insert(at, 'x');
        md.restyle({Ranges::notFound, 0});
        EXPECT_EQ(md.lastWrites().runs, key.writes) << key.after;
        expectSameAsFreshLoad(doc, md, h, text, {Ranges::notFound, 0}, key.after);
    }
}

// Edits of the note's last line, which no line break ends: a box or bullet that loses its
// characters goes with them, and nothing of it reappears beside what is typed next.
TEST(MarkdownDocument, EditsOfTheLastLineLeaveNoMarksBehind)
{
    struct Step
    {
        int from; // counted back from the text's end
        int remove;
        const char *insert;
    };
    struct Row
    {
        const char *name;
        const char *start;
        QList<Step> steps;
    } rows[] = {
        {"an empty to-do cleared, then typing", "Done.\n\n- [ ] ", {{6, 6, ""}, {0, 0, "x"}}},
        {"a bullet cleared, then a to-do typed", "Done.\n\n- ", {{2, 2, ""}, {0, 0, "- [ ] "}, {0, 0, "a"}}},
        {"a to-do's words removed", "# T\n- [ ] a", {{1, 1, ""}, {6, 6, ""}, {0, 0, "b"}}},
        {"a heading cleared", "x\n## H", {{4, 4, ""}, {0, 0, "y"}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QTextDocument doc;
        MarkdownHighlighter h(testStyle());
        h.imageSize = fixedImage;
        MarkdownDocument md(&doc, &h);
        const QString start = QString::fromUtf8(row.start);
        md.load(start, paragraphAt(start, start.size()));
        for (const Step &step : row.steps) {
            QTextCursor cursor(&doc);
            const int end = doc.characterCount() - 1;
            cursor.setPosition(end - step.from);
            cursor.setPosition(end - step.from + step.remove, QTextCursor::KeepAnchor);
            cursor.insertText(QString::fromUtf8(step.insert));
            const QString text = doc.toPlainText();
            const TextRange active = paragraphAt(text, cursor.position());
            md.restyle(active);
            ASSERT_NO_FATAL_FAILURE(expectSameAsFreshLoad(doc, md, h, text, active, text.toStdString()));
        }
    }
}

// The change a reader takes after any run of edits (several inside one edit block among them),
// put back, gives the text before them; the document's own styling is never a change.
TEST(MarkdownDocument, TakenChangesGiveBackTheTextBefore)
{
    QString note;
    for (int i = 0; i < 20; ++i)
        note += sample;
    for (quint32 seed : {3u, 41u, 977u}) {
        QTextDocument doc;
        MarkdownHighlighter h(testStyle());
        h.imageSize = fixedImage;
        MarkdownDocument md(&doc, &h);
        md.load(note, {Ranges::notFound, 0}, {note.size() / 2, 400});
        EXPECT_FALSE(md.takeChange()) << "a load is no change";
        QRandomGenerator rng(seed);
        for (int round = 0; round < 40; ++round) {
            const QString before = md.text();
            QTextCursor cursor(&doc);
            cursor.beginEditBlock();
            const int edits = 1 + rng.bounded(4);
            for (int e = 0; e < edits; ++e) {
                const int length = doc.characterCount() - 1;
                cursor.setPosition(rng.bounded(length + 1));
                if (rng.bounded(3) == 0 && cursor.position() < length) {
                    cursor.setPosition(qMin(length, cursor.position() + 1 + rng.bounded(6)), QTextCursor::KeepAnchor);
                    cursor.removeSelectedText();
                } else {
                    cursor.insertText(rng.bounded(2) ? "ab" : "\n- [ ] x");
                }
            }
            cursor.endEditBlock();
            const std::optional<MarkdownDocument::Change> change = md.takeChange();
            ASSERT_TRUE(change);
            const QString now = md.text();
            ASSERT_LE(change->range.end(), now.size());
            EXPECT_EQ(now.left(change->range.location) + change->removed + now.mid(change->range.end()), before)
                << "seed " << seed << " round " << round;
            md.restyle(paragraphAt(now, cursor.position()));
            md.styleSlice(0);
            EXPECT_FALSE(md.takeChange()) << "styling is no change";
        }
    }
}

// The width only sizes tables, pictures and diagrams: a note without them is restyled by its
// edited lines at a new width, one with a table whole, and each ends as a fresh load.
TEST(MarkdownDocument, ANewWidthRestylesWholeOnlyWhatItSizes)
{
    const QString plainNote = "# Title\n\nSome **bold** text and `code`\n- [ ] task\n";
    const QString withTable = plainNote + "\n| a | b |\n|---|---|\n| 1 | 2 |\n";
    for (const auto &[text, windowed] : {std::pair{plainNote, true}, std::pair{withTable, false}}) {
        QTextDocument doc;
        MarkdownHighlighter h(testStyle());
        h.imageSize = fixedImage;
        h.tableWidth = 600;
        MarkdownDocument md(&doc, &h);
        md.load(text);
        h.tableWidth = 400;
        md.restyle({0, 8});
        EXPECT_EQ(md.lastWrites().windowed, windowed) << text.toStdString();
        QTextDocument fresh;
        MarkdownHighlighter h2(testStyle());
        h2.imageSize = fixedImage;
        h2.tableWidth = 400;
        MarkdownDocument md2(&fresh, &h2);
        md2.load(text, {0, 8});
        const Snapshot a(doc), b(fresh);
        EXPECT_TRUE(a.characters == b.characters && a.paragraphs == b.paragraphs) << text.toStdString();
        EXPECT_EQ(md.decorations(), md2.decorations());
    }
}

// Keys in the lines before, between and after a diagram, a picture and a table restyle only their
// lines, and move what lies after them: the note then carries what a fresh load carries, the
// diagram, the picture and the table where they now are.
TEST(MarkdownDocument, KeysAroundPicturesAndTablesMoveThemAsAFreshLoadPlacesThem)
{
    const QString note = QStringLiteral("# Plan\n\nintro words\n```mermaid\ngraph TD\nA-->B\n```\nmiddle line\n"
                                        "![map](https://example.org/map.png)\n\nbefore the table\n\n"
                                        "| a | b |\n|---|---|\n| 1 | 2 |\n\nlast words **bold**\n");
    struct Case
    {
        const char *name;
        QList<Key> keys;
    };
    const QList<Case> cases = {
        {"typed before them all", {{"intro words", 0, "x"}, {"intro words", 0, "yz"}}},
        {"deleted before them all", {{"intro words", 3, ""}, {"inro words", 2, ""}}},
        {"a line split before them all", {{"intro words", 5, "\n"}}},
        {"typed between the diagram and the picture", {{"middle line", 6, "-"}}},
        {"typed in the picture's line", {{"map.png", 0, "s"}}},
        {"typed between the picture and the table", {{"before the table", 0, "just "}}},
        {"typed after them all", {{"last words", 4, "!"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument doc;
        MarkdownHighlighter h(testStyle());
        h.imageSize = fixedImage;
        h.diagramSize = [](const QString &) {
            return std::optional<QSizeF>(QSizeF(300, 200));
        };
        MarkdownDocument md(&doc, &h);
        md.load(note);
        for (const Key &key : c.keys) {
            ASSERT_GE(press(doc, md, key), 0) << key.at;
            EXPECT_TRUE(md.lastWrites().windowed) << key.at;
            ASSERT_NO_FATAL_FAILURE(expectSameAsFreshLoad(doc, md, h, md.text(), md.lastActive(), key.at));
        }
        ASSERT_EQ(h.diagrams().size(), 1);
        ASSERT_EQ(h.images().size(), 1);
        ASSERT_EQ(h.tables().size(), 1);
        EXPECT_EQ(h.diagrams().first().range.location, md.text().indexOf("```mermaid"));
        EXPECT_EQ(h.images().first().range.location, md.text().indexOf("![map]"));
        EXPECT_EQ(h.tables().first().range.location, md.text().indexOf("| a |"));
    }
}
