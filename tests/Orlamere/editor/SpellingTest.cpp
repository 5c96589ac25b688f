#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "TestSupport.h"
#include "editor/EditorSpelling.h"
#include "editor/EditorView.h"
#include "editor/MarkdownTextView.h"
#include "editor/SpellChecker.h"
#include "platform/StallWatch.h"

namespace {

QStringList wordsOf(const QString &text, const QList<TextRange> &ranges)
{
    QStringList words;
    for (const TextRange &r : ranges)
        words << text.mid(r.location, r.length);
    return words;
}

SpellChecker english(const QString &personal = QString())
{
    return SpellChecker(SpellChecker::dictionaryFor(QStringLiteral("en_US")), personal);
}

// A checker of the test's own: the application loads its one dictionary on a worker and keeps it
// for good, so making and dropping one here is the test's work, not the window's.
struct OwnChecker
{
    explicit OwnChecker(const QString &personal) : checker(made(personal)) { }
    ~OwnChecker()
    {
        const StallWatch::Excused dropping;
        checker.reset();
    }
    SpellChecker *operator->() const { return checker.get(); }

private:
    static std::unique_ptr<SpellChecker> made(const QString &personal)
    {
        const StallWatch::Excused loading;
        return std::make_unique<SpellChecker>(SpellChecker::dictionaryFor(QStringLiteral("en_US")), personal);
    }
    std::unique_ptr<SpellChecker> checker;
};

} // namespace

TEST(Spelling, ProseIsCheckedAndWhatIsWrittenForMachinesIsNot)
{
    SpellChecker checker = english();
    ASSERT_TRUE(checker.isAvailable()) << "the American English dictionary is installed by scripts/install-deps";
    struct Row
    {
        const char *text;
        QStringList wrong;
    } rows[] = {
        {"A sentance with one mistake.", {"sentance"}},
        {"Don’t worry, it's fine", {}},
        {"**Bolld** and _itallic_ words", {"Bolld", "itallic"}},
        {"Some `codde here` and `x` then wrongg", {"wrongg"}},
        {"See https://exampel.com/pagge or www.exampel.org", {}},
        {"#tagg @todday @remind(2025-01-01) notes.mdx a/bb snake_caes abc123", {}},
        {"[Linkk](notes/Filee.md) and [[Notte Title]]", {"Linkk", "Notte"}},
        // The application's own words: key names, its name, file extensions and markers whatever
        // their arguments hold; the same words outside a marker are prose.
        {"Press Ctrl+Shift+N, Ctrl+Alt+F or Esc, then PgUp in Tobu", {}},
        {"Tobu opens a folder of .md or .txt files", {}},
        {"- [ ] meet @remind(next monday 9am) and @due(thu) on monday thu", {"monday", "thu"}},
        {"Ctrll and Tobuu", {"Ctrll", "Tobuu"}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        const QString text = QString::fromUtf8(r.text);
        EXPECT_EQ(wordsOf(text, checker.misspelled(text)), r.wrong);
    }
    EXPECT_TRUE(checker.suggestions(u"sentance").contains("sentence"));
}

TEST(Spelling, LearnedWordsAreKeptAndAFailedSaveLearnsNothing)
{
    const QString path = VellTest::homeRoot() + "/words.txt";
    {
        OwnChecker checker(path);
        EXPECT_FALSE(checker->isCorrect(u"Orlamerian"));
        ASSERT_TRUE(checker->learn("Orlamerian").ok());
        EXPECT_TRUE(checker->isCorrect(u"Orlamerian"));
        checker->ignore("Quuxly");
        EXPECT_TRUE(checker->misspelled(u"Quuxly").isEmpty());
    }
    OwnChecker again(path);
    EXPECT_TRUE(again->isCorrect(u"Orlamerian")) << "learned words outlive the checker";
    EXPECT_FALSE(again->isCorrect(u"Quuxly")) << "ignored words don't";

    // A word list that can't be written: the failure says so and the word stays marked.
    const QString locked = VellTest::homeRoot() + "/locked";
    QDir().mkpath(locked);
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    OwnChecker readOnly(locked + "/words.txt");
    if (QFile f(locked + "/probe"); f.open(QIODevice::WriteOnly))
        GTEST_SKIP() << "running with rights that write into a read-only folder";
    const Result<void> learned = readOnly->learn("Zorbish");
    EXPECT_FALSE(learned.ok());
    EXPECT_FALSE(learned.error().isEmpty());
    EXPECT_FALSE(readOnly->isCorrect(u"Zorbish"));
}

TEST(Spelling, DictionaryFollowsTheLocale)
{
    const QString folder = VellTest::homeRoot() + "/dicts";
    QDir().mkpath(folder);
    for (const char *name : {"de_DE", "en_US", "fr_FR"}) {
        VellTest::writeFile(folder + "/" + name + ".aff", "SET UTF-8\n");
        VellTest::writeFile(folder + "/" + name + ".dic", "0\n");
    }
    EXPECT_EQ(SpellChecker::dictionaryFor("fr_FR", folder), folder + "/fr_FR");
    EXPECT_EQ(SpellChecker::dictionaryFor("de_CH", folder), folder + "/de_DE") << "the language's own";
    EXPECT_EQ(SpellChecker::dictionaryFor("ja_JP", folder), folder + "/en_US");
    EXPECT_EQ(SpellChecker::dictionaryFor("en_US", folder + "/none"), QString());
}

TEST(Spelling, TheViewMarksProseFollowsThePreferenceAndTheMenuCorrects)
{
    EditorStyle style = EditorStyle::fromPreferences(ColorScheme::light);
    style.spellcheck = true;
    EditorView view(style);
    view.resize(700, 500);
    view.show();
    const QString text = "# Notes\nA sentance here\n```\nnott prose\n```\nlast wordd";
    view.update(QUuid::createUuid(), text);
    QApplication::processEvents();
    MarkdownTextView *tv = view.textView();
    const TextRange all{0, text.size()};
    // The dictionary is read aside: a paint never waits for it, and the marks come once it's read.
    ASSERT_TRUE(VellTest::waitFor([] { return SpellChecker::ifLoaded() != nullptr; }));
    EXPECT_EQ(wordsOf(text, EditorSpelling::misspelledIn(*tv, all)), (QStringList{"sentance", "wordd"}));

    // The word at the caret is being typed: it is judged once the caret leaves it.
    tv->setFocus();
    tv->setSelection({text.size(), 0});
    QApplication::processEvents();
    if (tv->hasFocus()) {
        EXPECT_EQ(wordsOf(text, EditorSpelling::misspelledIn(*tv, all)), (QStringList{"sentance"}));
    }

    const qsizetype at = text.indexOf("sentance") + 2;
    EXPECT_EQ(EditorSpelling::wordAt(*tv, at), (TextRange{text.indexOf("sentance"), 8}));
    QMenu menu;
    menu.addAction("Cut");
    ASSERT_TRUE(EditorSpelling::addActions(&menu, tv, at));
    EXPECT_EQ(menu.actions().last()->text(), "Cut") << "the corrections come first";
    QAction *fix = nullptr;
    for (QAction *a : menu.actions())
        if (a->text() == "sentence")
            fix = a;
    ASSERT_NE(fix, nullptr);
    fix->trigger();
    EXPECT_TRUE(view.text().startsWith("# Notes\nA sentence here"));
    tv->undoStack()->undo();
    EXPECT_EQ(view.text(), text) << "a correction is one undoable edit";

    QMenu none;
    EXPECT_FALSE(EditorSpelling::addActions(&none, tv, text.indexOf("here")));
    EXPECT_TRUE(none.actions().isEmpty());

    style.spellcheck = false;
    view.applyStyle(style);
    EXPECT_TRUE(EditorSpelling::misspelledIn(*tv, all).isEmpty());
}

// The marks a paint draws follow every change of the text and of the dictionary: a line typed in,
// lines added above others and taken away, an edit across a line break, undo, a word ignored or
// learned from the menu, a new text.
TEST(Spelling, TheMarksFollowEveryEditAndEveryWordTheDictionaryTakes)
{
    EditorStyle style = EditorStyle::fromPreferences(ColorScheme::light);
    style.spellcheck = true;
    EditorView view(style);
    view.resize(700, 500);
    view.show();
    view.update(QUuid::createUuid(), "# Marks\nfirst lline here\nsecond qwertzuiop line\nthird line");
    QApplication::processEvents();
    ASSERT_TRUE(VellTest::waitFor([] { return SpellChecker::ifLoaded() != nullptr; }));
    MarkdownTextView *tv = view.textView();
    const auto marked = [&] {
        // Painted first, as the user sees it, then asked as the paint asks.
        tv->viewport()->repaint();
        const QString text = view.text();
        return wordsOf(text, EditorSpelling::misspelledIn(*tv, {0, text.size()}));
    };
    const auto at = [&](const QString &word) {
        return view.text().indexOf(word);
    };
    ASSERT_EQ(marked(), (QStringList{"lline", "qwertzuiop"}));

    // Typed into a line: the word corrected, another misspelt.
    tv->replace({at("lline"), 5}, "line", {at("lline") + 4, 0});
    EXPECT_EQ(marked(), (QStringList{"qwertzuiop"}));
    tv->replace({at("third"), 5}, "thirdd", {0, 0});
    EXPECT_EQ(marked(), (QStringList{"qwertzuiop", "thirdd"}));

    // A line added above the others, then one taken away.
    tv->replace({at("first"), 0}, "zeroo\n", {0, 0});
    EXPECT_EQ(marked(), (QStringList{"zeroo", "qwertzuiop", "thirdd"}));
    tv->replace({at("second"), at("third") - at("second")}, QString(), {0, 0});
    EXPECT_EQ(marked(), (QStringList{"zeroo", "thirdd"}));

    // The line break moved, as many lines as before.
    tv->replace({at("here"), at("thirdd") - at("here")}, "heree thirdd\nsecnd ", {0, 0});
    EXPECT_EQ(view.text(), "# Marks\nzeroo\nfirst line heree thirdd\nsecnd thirdd line");
    EXPECT_EQ(marked(), (QStringList{"zeroo", "heree", "thirdd", "secnd", "thirdd"}));

    // Undone to the start, each step as it was.
    tv->undoStack()->undo();
    EXPECT_EQ(marked(), (QStringList{"zeroo", "thirdd"}));
    while (tv->undoStack()->canUndo())
        tv->undoStack()->undo();
    EXPECT_EQ(view.text(), "# Marks\nfirst lline here\nsecond qwertzuiop line\nthird line");
    EXPECT_EQ(marked(), (QStringList{"lline", "qwertzuiop"}));

    // Words the dictionary takes from the menu are no longer marked.
    const auto choose = [&](const QString &word, const QString &action) {
        QMenu menu;
        ASSERT_TRUE(EditorSpelling::addActions(&menu, tv, at(word) + 1));
        for (QAction *a : menu.actions())
            if (a->text() == action)
                a->trigger();
    };
    choose("qwertzuiop", "Ignore Spelling");
    EXPECT_EQ(marked(), (QStringList{"lline"}));
    choose("lline", "Learn Spelling");
    EXPECT_TRUE(marked().isEmpty());

    // A new text in the same view.
    view.update(QUuid::createUuid(), "one\ntwoo\nthree");
    QApplication::processEvents();
    EXPECT_EQ(marked(), (QStringList{"twoo"}));
}
