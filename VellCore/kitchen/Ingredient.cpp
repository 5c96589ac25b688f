/*
 * Splits a recipe or shopping line into an amount, a unit and a name, and builds display text from
 * them again. parsing() looks for an amount at the start and passes lines without one to
 * withoutAmount(), which looks for a count at the end. value() turns the matched amount into a
 * number, which scaled() can multiply and format() prints as a whole number, a fraction glyph or
 * one decimal. key() reduces a name to a folded form without a plural ending, so that variants can
 * be compared.
 */
#include "kitchen/Ingredient.h"

#include <QStringList>
#include <array>
#include <cmath>

#include "kitchen/KitchenText.h"
#include "platform/IcuPattern.h"
#include "platform/TextCase.h"

namespace {

struct Glyph
{
    char16_t glyph;
    double value;
};
// amountPattern() lists the same glyphs; one added only here would not be matched by parsing().
constexpr std::array<Glyph, 6> readGlyphs{
    {{u'½', 0.5}, {u'¼', 0.25}, {u'¾', 0.75}, {u'⅓', 1.0 / 3}, {u'⅔', 2.0 / 3}, {u'⅛', 0.125}}};

// The fractions an amount is printed with, in the order they are tried; 0 and 1 have no glyph.
struct Printed
{
    double value;
    const char16_t *glyph;
};
constexpr std::array<Printed, 7> printedFractions{
    {{0, nullptr}, {0.25, u"¼"}, {1.0 / 3, u"⅓"}, {0.5, u"½"}, {2.0 / 3, u"⅔"}, {0.75, u"¾"}, {1, nullptr}}};

// Compared with the lower-cased first word after an amount.
const QStringList &unitWords()
{
    // Entries must be lower case without outer dots, since parsing() brings the typed word to that
    // form before looking it up.
    static const QStringList words{
        "kg",       "g",          "gr",          "gram",       "grams",       "mg",           "l",
        "ml",       "cl",         "dl",          "liter",      "liters",      "litre",        "litres",
        "tbsp",     "tablespoon", "tablespoons", "tsp",        "teaspoon",    "teaspoons",    "cup",
        "cups",     "oz",         "lb",          "lbs",        "pinch",       "clove",        "cloves",
        "can",      "cans",       "pack",        "packs",      "bunch",       "slice",        "slices",
        "piece",    "pieces",     "el",          "tl",         "prise",       "bund",         "dose",
        "dosen",    "stuck",      "stück",       "pck",        "packung",     "zehe",         "zehen",
        "scheibe",  "scheiben",   "cucharada",   "cucharadas", "cucharadita", "cucharaditas", "taza",
        "tazas",    "pizca",      "diente",      "dientes",    "lata",        "latas",        "paquete",
        "paquetes", "rebanada",   "rebanadas",   "manojo"};
    return words;
}

const IcuPattern &amountPattern()
{
    // The order of alternatives matters: the mixed number and the plain fraction come before the
    // decimal, which would otherwise take just the "1" of "1 1/2" or "1/2".
    static const IcuPattern p(u"^(\\d+\\s+\\d+/\\d+|\\d+/\\d+|\\d+(?:[.,]\\d+)?\\s*[½¼¾⅓⅔⅛]?|[½¼¾⅓⅔⅛])");
    return p;
}

const IcuPattern &countSuffix()
{
    static const IcuPattern p(u"\\s*[x×]\\s*(\\d+)$");
    return p;
}

const IcuPattern &parenthesised()
{
    static const IcuPattern p(u"\\(.*\\)");
    return p;
}

QString trimmedDots(QStringView word)
{
    qsizetype start = 0, end = word.size();
    while (start < end && word[start] == u'.')
        ++start;
    while (end > start && word[end - 1] == u'.')
        --end;
    return word.mid(start, end - start).toString();
}

// Reads a trailing count: "Eggs x 12" gives the amount 12 and the name "Eggs", with no unit.
// Without such a count the whole trimmed line is the name.
Ingredient withoutAmount(QStringView line)
{
    const QList<IcuPattern::Match> found = countSuffix().matches(line);
    if (found.isEmpty())
        return Ingredient(std::nullopt, std::nullopt, KitchenText::trimmed(line));
    const TextRange r = found.first().range();
    QString digits;
    for (const QChar c : line.mid(r.location, r.length))
        if (c.isNumber())
            digits += c;
    return Ingredient(KitchenText::decimal(digits), std::nullopt, KitchenText::trimmed(line.left(r.location)));
}

} // namespace

// Adds up the space-separated parts: "1 1/2" is 1 + 0.5, and "1½" gives 0.5 for the glyph, then 1
// for what is left. A decimal comma is read as a point.
std::optional<double> Ingredient::value(QStringView text)
{
    QString t = text.toString();
    t.replace(u',', u'.');
    const QStringList parts = KitchenText::trimmed(t).split(u' ', Qt::SkipEmptyParts);
    double total = 0;
    // Keeps a total of 0 that was really read apart from text holding no number, which gives
    // nullopt.
    bool counted = false;
    for (QString part : parts) {
        if (part.contains(u'/')) {
            const QStringList pieces = part.split(u'/', Qt::SkipEmptyParts);
            if (pieces.size() != 2)
                continue;
            const auto top = KitchenText::decimal(pieces[0]);
            const auto bottom = KitchenText::decimal(pieces[1]);
            // Skips a zero denominator before the division, so "1/0" alone counts as no amount.
            if (!top || !bottom || *bottom == 0)
                continue;
            total += *top / *bottom;
            counted = true;
            continue;
        }
        if (!part.isEmpty()) {
            for (const Glyph &g : readGlyphs) {
                if (part.back() == QChar(g.glyph)) {
                    total += g.value;
                    counted = true;
                    part.chop(1);
                    break;
                }
            }
        }
        if (const auto n = KitchenText::decimal(part)) {
            total += *n;
            counted = true;
        }
    }
    return counted ? std::optional<double>(total) : std::nullopt;
}

// For "2 tbsp. of sugar" the amount is 2, the unit "tbsp" and the name "sugar". In "3 eggs" the
// word after the amount isn't a unit, so it stays in the name.
Ingredient Ingredient::parsing(QStringView input)
{
    const QString line = KitchenText::trimmed(input);
    const QList<IcuPattern::Match> found = amountPattern().matches(line);
    if (found.isEmpty())
        return withoutAmount(line);
    const TextRange r = found.first().range();
    const std::optional<double> amount = value(QStringView(line).mid(r.location, r.length));
    const QString rest = KitchenText::trimmed(QStringView(line).mid(r.location + r.length));
    if (!amount)
        return withoutAmount(rest);
    if (rest.isEmpty())
        return Ingredient(amount, std::nullopt, QString());
    const qsizetype space = rest.indexOf(u' ');
    const QString first = space < 0 ? rest : rest.left(space);
    if (!unitWords().contains(trimmedDots(TextCase::lower(first))))
        return Ingredient(amount, std::nullopt, rest);
    QString name = KitchenText::trimmed(QStringView(rest).mid(first.size()));
    // Both joiners are three characters long, which the mid(3) below depends on.
    for (const QLatin1String joiner : {QLatin1String("of "), QLatin1String("de ")})
        if (TextCase::lower(name).startsWith(joiner))
            name = name.mid(3);
    // The unit keeps the case it was typed in; lower case is used just for the lookup.
    return Ingredient(amount, trimmedDots(first), KitchenText::trimmed(name));
}

Ingredient Ingredient::scaled(double factor) const
{
    Ingredient out = *this;
    if (out.amount)
        *out.amount *= factor;
    return out;
}

QString Ingredient::format(double amount)
{
    if (amount < 10) {
        double whole = std::floor(amount);
        const double frac = amount - whole;
        const Printed *best = &printedFractions[0];
        double distance = std::abs(frac);
        for (size_t i = 1; i < printedFractions.size(); ++i) {
            const double d = std::abs(printedFractions[i].value - frac);
            if (d < distance) {
                distance = d;
                best = &printedFractions[i];
            }
        }
        if (distance < 0.04) {
            // The nearest value is the next whole number: 2.98 has the fraction 0.98, so 2 becomes
            // 3 and no glyph is printed.
            if (best->value == 1)
                whole += 1;
            const QString wholeText = QString::number(qint64(whole));
            if (!best->glyph)
                return wholeText;
            const QString glyph = QString::fromUtf16(best->glyph);
            return whole == 0 ? glyph : wholeText + u' ' + glyph;
        }
    } else {
        return QString::number(qint64(std::round(amount)));
    }
    // One decimal can still round to a whole number: 2.045 is too far from 2 for the branch above,
    // prints as "2.0" and is cut to "2".
    return QString::asprintf("%.1f", amount).remove(QStringLiteral(".0"));
}

std::optional<QString> Ingredient::quantity() const
{
    // Without an amount the result is the unit alone, or nullopt if there is none either.
    if (!amount)
        return unit;
    return unit ? format(*amount) + u' ' + *unit : format(*amount);
}

QString Ingredient::text() const
{
    const std::optional<QString> q = quantity();
    return q ? *q + u' ' + name : name;
}

QString Ingredient::key() const
{
    return key(name);
}

QString Ingredient::key(const QString &name)
{
    // Folding comes first, so the endings below are compared in lower case; trimming after the
    // removal puts the plural ending last, as in "Tomatoes (ripe)", which becomes "tomato".
    QString k = KitchenText::trimmed(parenthesised().removeAll(KitchenText::fold(name)));
    // The length limits spare short words: "gas" stays whole, and "eyes" is too short for the "es"
    // rule but loses its "s".
    if (k.endsWith(QLatin1String("es")) && k.size() > 4)
        k.chop(2);
    else if (k.endsWith(u's') && k.size() > 3)
        k.chop(1);
    return k;
}
