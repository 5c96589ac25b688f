/*
 * Turns a text selection into the ingredient lines a shopping list can take. Both `from` overloads
 * widen the selection to line numbers with `lines` and hand them to `fromLines`, which cleans each
 * line, strips its list marker and compares its key with those of the known ingredients. The
 * overload that takes a note first hands it to the reader, then goes on with whatever recipe the
 * reader can give at once. When no ingredients are known, the text itself is parsed for them.
 */
#include "kitchen/IngredientPick.h"

#include <QSet>
#include <QTextBoundaryFinder>

#include "kitchen/KitchenText.h"
#include "kitchen/Recipe.h"
#include "kitchen/RecipeReader.h"
#include "notes/MarkdownGrammar.h"
#include "notes/Note.h"
#include "platform/IcuPattern.h"

namespace {

// What may follow the shorter key: "s", "es" or nothing, then the end or a comma, bracket or digit
// with anything after it.
const IcuPattern &pickExtensionRest()
{
    static const IcuPattern p(uR"((e?s)?\s*([,(].*|\d.*)?)");
    return p;
}

qsizetype pickGraphemes(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

} // namespace

std::pair<int, int> IngredientPick::lines(const QString &text, TextRange selection)
{
    const qsizetype start = std::clamp<qsizetype>(selection.location, 0, text.size());
    const qsizetype end = std::clamp<qsizetype>(selection.location + selection.length, 0, text.size());
    const int first = int(QStringView(text).first(start).count(u'\n'));
    int last = first + int(end > start ? QStringView(text).mid(start, end - start).count(u'\n') : 0);
    if (selection.length > 0 && end > 0 && text.at(end - 1) == u'\n' && last > first)
        --last;
    return {first, last};
}

bool IngredientPick::extends(const QString &a, const QString &b)
{
    // One or two characters begin too many unrelated names.
    if (b.size() < 3)
        return false;
    QString s = a;
    if (!s.isEmpty() && !s.startsWith(b)) {
        // "red onion" has its space at 3, so "onion" is compared; "green onion" has it at 5 and
        // keeps its first word.
        const qsizetype space = s.indexOf(u' ');
        if (space >= 0 && space <= 4)
            s = s.mid(space + 1);
    }
    if (!s.startsWith(b))
        return false;
    return pickExtensionRest().matchesWhole(QStringView(s).mid(b.size()));
}

bool IngredientPick::namesKnown(const QString &key, const QSet<QString> &known)
{
    if (known.contains(key))
        return true;
    // Either key may be the longer one, so both directions are tried.
    for (const QString &k : known)
        if (extends(key, k) || extends(k, key))
            return true;
    return false;
}

std::optional<IngredientPick> IngredientPick::from(const Note &note, const QString &text, TextRange selection,
                                                   RecipeReader &reader)
{
    // Parsing the text comes last, as the costliest test. A stored reading lets the note through
    // whatever its verdict.
    if (!Recipe::isRecipe(note) && !reader.results().contains(RecipeReader::key(note))
        && Recipe::parsing(note.title(), text).ingredients.isEmpty())
        return std::nullopt;
    reader.read(note);
    const QList<Ingredient> known = reader.recipe(note).ingredients;
    const auto [first, last] = lines(text, selection);
    return fromLines(text, first, last, note.title(), known);
}

std::optional<IngredientPick> IngredientPick::from(const QString &text, TextRange selection, const QString &title,
                                                   const QList<Ingredient> &known)
{
    const auto [first, last] = lines(text, selection);
    return fromLines(text, first, last, title, known);
}

std::optional<IngredientPick> IngredientPick::fromLines(const QString &text, int first, int last, const QString &title,
                                                        const QList<Ingredient> &known)
{
    const QStringList all = text.split(u'\n');
    const QList<Ingredient> ingredients = known.isEmpty() ? Recipe::parsing(title, text).ingredients : known;
    QSet<QString> keys;
    for (const Ingredient &i : ingredients)
        if (const QString k = i.key(); !k.isEmpty())
            keys.insert(k);
    QStringList items;
    for (int n = std::max(first, 0); n <= last && n < all.size(); ++n) {
        const QString line = Recipe::cleaned(all.at(n));
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        QString candidate = line;
        bool listLine = false;
        if (const auto marker = MarkdownGrammar::readListItem(line, MarkdownGrammar::recipeLine)) {
            candidate = line.mid(marker->textStart);
            listLine = true;
        }
        candidate = KitchenText::trimmed(candidate);
        // Counted in graphemes, so an emoji or a letter with a combining accent is one.
        if (candidate.isEmpty() || pickGraphemes(candidate) > longestItem)
            continue;
        // With no keys to compare, a list marker is the sole sign of an ingredient, so unmarked
        // lines are left out.
        const bool taken = keys.isEmpty() ? listLine : namesKnown(Ingredient::parsing(candidate).key(), keys);
        if (taken && !items.contains(candidate))
            items.append(candidate);
    }
    if (items.isEmpty())
        return std::nullopt;
    return IngredientPick(title, items);
}
