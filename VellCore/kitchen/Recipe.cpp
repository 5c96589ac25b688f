/*
 * Reads recipes out of note text and decides which notes count as recipes. `parsing` cleans each
 * line, drops titles, tags and links, and lets headings move a section state that sorts the rest
 * into ingredients, steps or loose lines; the loose ones are sorted by their form at the end if
 * the headings gave no ingredients. `fromReading` builds the same structure from a model's answer,
 * and both paths take step durations from `minutes`. Headings, servings and durations are matched
 * on folded text, which is why their words stand in lower case without accents.
 */
#include "kitchen/Recipe.h"

#include <QStringList>

#include "kitchen/ExtractedRecipe.h"
#include "kitchen/KitchenText.h"
#include "kitchen/RecipeReader.h"
#include "notes/MarkdownGrammar.h"
#include "notes/Note.h"
#include "platform/IcuPattern.h"
#include "platform/TextCase.h"

namespace {

// Lines that name a section are short; a longer line is content even when it ends with ":".
constexpr int headingMaxLength = 40;
// A servings line shorter than this is used up; a longer one is read as content as well.
constexpr int servingsLineLength = 30;
// A numbered ingredient line this long is the first step of a recipe without a steps heading.
constexpr int stepInIngredientsLength = 50;
// Loose lines longer than these are steps, not ingredients.
constexpr int longLine = 90;
// The tighter limit for a list item of more than one word.
constexpr int longListItem = 70;
// Texts this long are never looked at as recipes.
constexpr int mightBeRecipeLimit = 30000;
constexpr int shortLineLength = 50;

// The character after "#" must be neither a space nor another "#", so "#recipe #dinner" matches
// while "# Title" and "## Steps" don't.
const IcuPattern &tagOnlyLine()
{
    static const IcuPattern p(u"^(#[^\\s#][^\\s]*\\s*)+$");
    return p;
}
const IcuPattern &linkLine()
{
    static const IcuPattern p(u"^\\[?https?://");
    return p;
}
// Up to three other characters may stand between word and number: "serves: 4" and "yields 4"
// match, "serves about 4" doesn't.
const IcuPattern &servingsPattern()
{
    static const IcuPattern p(
        u"(serves|servings|yield|makes|porciones|raciones|rinde|portionen|personen)\\D{0,3}(\\d+)");
    return p;
}
const IcuPattern &stepNumberLine()
{
    static const IcuPattern p(u"^(step|paso|schritt)\\s*\\d+$");
    return p;
}
// The closing word boundary keeps the "s" of "5 small" from counting as seconds. The optional
// second number takes in ranges such as "20 to 25 min".
const IcuPattern &durationPattern()
{
    static const IcuPattern p(
        u"(\\d+(?:[.,]\\d+)?)(?:\\s*(?:-|–|to|a|bis)\\s*(\\d+(?:[.,]\\d+)?))?\\s*(minutes|minute|minutos|minuto|"
        u"minuten|"
        u"mins|min|hours|hour|horas|hora|stunden|stunde|hrs|hr|h|seconds|segundos|sekunden|sec|s)\\b");
    return p;
}
const IcuPattern &durationNumber()
{
    static const IcuPattern p(u"\\d+(?:[.,]\\d+)?");
    return p;
}
const IcuPattern &hoursPattern()
{
    static const IcuPattern p(u"(hour|hora|stunde|hr|\\bh\\b)");
    return p;
}
const IcuPattern &secondsPattern()
{
    static const IcuPattern p(u"(second|segundo|sekunde|sec|\\d\\s*s\\b)");
    return p;
}

bool found(const IcuPattern &p, QStringView text)
{
    return !p.matches(text).isEmpty();
}

std::optional<TextRange> first(const IcuPattern &p, QStringView text)
{
    const QList<IcuPattern::Match> all = p.matches(text);
    if (all.isEmpty())
        return std::nullopt;
    return all.first().range();
}

// "## zutaten:" and "*zutaten*" both become "zutaten", so one word list serves the different
// heading styles.
QString trimmedOfHeadingMarks(const QString &folded)
{
    qsizetype start = 0, end = folded.size();
    const auto mark = [](QChar c) {
        return c == u'#' || c == u':' || c == u'*' || c == u'_' || c == u' ';
    };
    while (start < end && mark(folded[start]))
        ++start;
    while (end > start && mark(folded[end - 1]))
        --end;
    return KitchenText::trimmed(QStringView(folded).mid(start, end - start));
}

// Joins all number characters into one number, so the text passed should hold a single run of
// digits, as a servings match does. A number too large for `int` gives none.
std::optional<int> integerOfDigits(QStringView text)
{
    QString digits;
    for (const QChar c : text)
        if (c.isNumber())
            digits += c;
    bool ok = false;
    const int n = digits.toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

// A line met before any section opened, kept until the end, when it is known whether the headings
// gave any ingredients.
struct Loose
{
    QString text;
    bool listItem = false;
};

} // namespace

const QStringList &Recipe::ingredientHeadings()
{
    // Entries must be in folded form. A line marked as a heading need only start with one of them;
    // a bare line must equal one to count as a heading.
    static const QStringList words{"ingredients", "ingredient",    "ingredientes",    "ingrediente",
                                   "zutaten",     "you'll need",   "you will need",   "necesitas",
                                   "einkauf",     "what you need", "lo que necesitas"};
    return words;
}

const QStringList &Recipe::stepHeadings()
{
    // Matched like the ingredient words, so "prep" also takes "## Prepare the dough".
    static const QStringList words{"steps",
                                   "method",
                                   "instructions",
                                   "directions",
                                   "preparation",
                                   "prep",
                                   "how to",
                                   "pasos",
                                   "preparacion",
                                   "procedimiento",
                                   "elaboracion",
                                   "instrucciones",
                                   "modo de preparacion",
                                   "zubereitung",
                                   "anleitung",
                                   "procedure"};
    return words;
}

const QStringList &Recipe::recipeWords()
{
    static const QStringList words{"recipe",  "recipes", "receta",  "recetas", "rezept",
                                   "rezepte", "ricetta", "ricette", "cooking", "cocina"};
    return words;
}

QString Recipe::cleaned(const QString &line)
{
    QString out = line;
    out.remove(QStringLiteral("**"));
    out.remove(QStringLiteral("__"));
    out.remove(QChar(0xFFFC));
    return KitchenText::trimmed(out);
}

QString Recipe::templateText()
{
    // The tag is one of `recipeWords` and both headings are words `parsing` knows; a change here
    // must keep to those lists.
    return QStringLiteral("# New Recipe\n\n#recipe\n\nServes 2\n\n## Ingredients\n- \n\n## Steps\n1. ");
}

std::optional<double> Recipe::minutes(const QString &text)
{
    const QString folded = KitchenText::fold(text);
    // The first duration in the text counts: "Fry 5 min, then rest 10 min" gives 5.
    const std::optional<TextRange> match = first(durationPattern(), folded);
    if (!match)
        return std::nullopt;
    const QStringView matched = QStringView(folded).mid(match->location, match->length);
    std::optional<double> last;
    // The last number of the match wins, so a range gives its upper end: "1 to 1,5 hours" reads 1,
    // then 1.5, and returns 90. "30 seconds" returns 0.5.
    for (const IcuPattern::Match &m : durationNumber().matches(matched)) {
        QString n = m.captured(matched, 0).toString();
        n.replace(u',', u'.');
        if (const auto v = KitchenText::decimal(n))
            last = v;
    }
    if (!last)
        return std::nullopt;
    if (found(hoursPattern(), matched))
        return *last * 60;
    if (found(secondsPattern(), matched))
        return *last / 60;
    return last;
}

Recipe Recipe::parsing(const QString &title, const QString &text)
{
    enum class Section { none, ingredients, steps };
    const QString foldedTitle = KitchenText::fold(title);
    const QString hashTitle = QStringLiteral("# ") + foldedTitle;
    std::optional<int> servings;
    Section section = Section::none;
    // `headingSeen` notes that a known heading opened a section. `joining` makes the lines below a
    // "Step 1" line flow into one step until a blank line ends it.
    bool headingSeen = false, joining = false;
    QList<Ingredient> ingredients;
    QStringList stepTexts;
    QList<Loose> loose;

    for (const QString &raw : text.split(u'\n')) {
        const QString line = cleaned(raw);
        if (line.isEmpty()) {
            joining = false;
            continue;
        }
        const QString folded = KitchenText::fold(line);
        // A line that merely repeats the title would otherwise end up among the loose lines or the
        // ingredients.
        if (folded == foldedTitle || folded == hashTitle)
            continue;
        if (found(tagOnlyLine(), line) || line.startsWith(QLatin1String("![")) || found(linkLine(), line))
            continue;
        // Stops looking once a number is read. "Serves 2-4" gives 2, because the match ends with
        // the first run of digits.
        if (!servings) {
            if (const auto m = first(servingsPattern(), folded)) {
                servings = integerOfDigits(QStringView(folded).mid(m->location, m->length));
                if (line.size() < servingsLineLength)
                    continue;
            }
        }
        const QString candidate = trimmedOfHeadingMarks(folded);
        const std::optional<MarkdownGrammar::ListItem> marker
            = MarkdownGrammar::readListItem(line, MarkdownGrammar::recipeLine);
        bool heading = line.startsWith(u'#');
        // Without "#", a short line outside a list can still be a heading: bold at its start,
        // ending in ":", or exactly a known word. Bold is looked for in `raw`, since `cleaned` has
        // already taken the "**" out.
        if (!heading && !marker && line.size() <= headingMaxLength) {
            const QString rawTrimmed = KitchenText::trimmed(raw);
            heading = (raw.contains(QLatin1String("**")) && rawTrimmed.startsWith(QLatin1String("**")))
                || line.endsWith(u':') || ingredientHeadings().contains(candidate)
                || stepHeadings().contains(candidate);
        }
        bool opened = false;
        // "## Zutaten für 4 Personen" opens the ingredients by its first word. A line that isn't a
        // heading leaves the section as it was, even if it starts with such a word.
        for (const QString &word : ingredientHeadings()) {
            if (!candidate.startsWith(word))
                continue;
            if (heading) {
                section = Section::ingredients;
                headingSeen = opened = true;
            }
            break;
        }
        if (opened)
            continue;
        for (const QString &word : stepHeadings()) {
            if (!candidate.startsWith(word))
                continue;
            if (heading) {
                section = Section::steps;
                headingSeen = opened = true;
            }
            break;
        }
        if (opened)
            continue;
        // Opens an empty step for the following lines to fill. This works without a steps heading,
        // as the line itself switches the section.
        if (found(stepNumberLine(), candidate)) {
            stepTexts.append(QString());
            section = Section::steps;
            joining = true;
            continue;
        }
        // A heading of neither kind, such as "For the sauce:", is dropped but leaves the section
        // open, so the lines below it still go where the earlier ones went.
        if (heading)
            continue;
        std::optional<QString> item;
        if (marker)
            item = KitchenText::trimmed(QStringView(line).mid(marker->textStart));
        const bool numbered = marker && marker->numbered;
        switch (section) {
        case Section::steps: {
            const QString step = item.value_or(line);
            // "Step 1", "Chop", "Fry" on three lines give the single step "Chop Fry".
            if (joining && !stepTexts.isEmpty()) {
                QString &last = stepTexts.last();
                last = last.isEmpty() ? step : last + u' ' + step;
            } else {
                stepTexts.append(step);
            }
            break;
        }
        case Section::ingredients:
            // At least one ingredient must come first, so a long opening item in a numbered
            // ingredient list isn't taken for a step. The switch lasts: shorter items after it are
            // steps too.
            if (numbered && !ingredients.isEmpty() && item && item->size() > stepInIngredientsLength) {
                stepTexts.append(*item);
                section = Section::steps;
            } else {
                ingredients.append(Ingredient::parsing(item.value_or(line)));
            }
            break;
        // A numbered item is taken as a step at once; other lines wait, since a heading further
        // down may make them mere introduction.
        case Section::none:
            if (numbered)
                stepTexts.append(item.value_or(line));
            else if (item)
                loose.append({*item, true});
            else
                loose.append({line, false});
            break;
        }
    }

    // Leaves out the empty steps of "Step 1" lines that nothing followed.
    QStringList steps;
    for (const QString &s : stepTexts)
        if (!s.isEmpty())
            steps.append(s);
    // Once a heading was seen and ingredients were found, the loose lines are ignored as text
    // around the recipe.
    if (!headingSeen || ingredients.isEmpty()) {
        for (const Loose &l : loose) {
            // A list item of 80 characters counts as long if it contains a space; an unmarked line
            // of 80 doesn't.
            const bool isLong
                = l.text.size() > longLine || (l.listItem && l.text.size() > longListItem && l.text.contains(u' '));
            if (isLong) {
                // When a heading was seen and steps exist, a long loose line is dropped rather
                // than added behind them.
                if (!(headingSeen && !steps.isEmpty()))
                    steps.append(l.text);
                continue;
            }
            const Ingredient ingredient = Ingredient::parsing(l.text);
            // An unmarked line needs an amount to count: "200 g flour" is taken, "From my aunt"
            // isn't.
            if (l.listItem || ingredient.amount)
                ingredients.append(ingredient);
        }
    }

    Recipe recipe;
    recipe.title = title;
    recipe.servings = servings;
    recipe.ingredients = ingredients;
    // The size before the append becomes the id, so ids run 0, 1, 2 in step order.
    for (const QString &s : steps)
        recipe.steps.append(Step{int(recipe.steps.size()), s, minutes(s)});
    return recipe;
}

Recipe Recipe::fromReading(const QString &title, const ExtractedRecipe &reading)
{
    Recipe recipe;
    recipe.title = title;
    recipe.servings = reading.servings;
    for (const QString &line : reading.ingredients)
        recipe.ingredients.append(Ingredient::parsing(cleaned(line)));
    for (const QString &s : reading.steps)
        recipe.steps.append(Step{int(recipe.steps.size()), s, minutes(s)});
    return recipe;
}

bool Recipe::isTaggedRecipe(const Note &note)
{
    // One whole part of the path must equal a recipe word after folding: "recipes/dinner" matches
    // by its first part, "myrecipes" doesn't.
    const auto names = [](const QString &path) {
        for (const QString &part : path.split(u'/', Qt::SkipEmptyParts))
            if (recipeWords().contains(KitchenText::fold(part)))
                return true;
        return false;
    };
    for (const QString &tag : note.tags())
        if (names(TextCase::lower(tag)))
            return true;
    return names(note.folderPath());
}

bool Recipe::isRecipe(const Note &note)
{
    // The key comes from the content stamp, so an untagged note whose stamp changes stops being a
    // recipe here until the new text has been read.
    return isTaggedRecipe(note) || RecipeReader::isKnownRecipe(RecipeReader::key(note));
}

bool Recipe::mightBeRecipe(const QString &title, const QString &text)
{
    Q_UNUSED(title);
    if (text.size() >= mightBeRecipeLimit)
        return false;
    // "Flour 200 g", "3 eggs" and "Salt" make three short lines, two of them with numbers, which
    // is just enough.
    int shortLines = 0, numericLines = 0;
    for (const QString &raw : text.split(u'\n', Qt::SkipEmptyParts)) {
        const QString line = cleaned(raw);
        // Skipped lines count toward neither total, so headings, long prose and lines with "@"
        // can't lift a text over the threshold.
        if (line.isEmpty() || line.startsWith(u'#') || line.size() > shortLineLength || line.contains(u'@'))
            continue;
        ++shortLines;
        for (const QChar c : line) {
            if (c.isNumber() || QStringView(u"½¼¾⅓⅔⅛").contains(c)) {
                ++numericLines;
                break;
            }
        }
    }
    return shortLines >= 3 && numericLines >= 2;
}
