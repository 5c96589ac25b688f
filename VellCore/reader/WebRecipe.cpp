/*
 * Finds the recipe a web page carries as JSON-LD, turns it into plain values, and writes these as
 * a Markdown note or as JSON that can be read back. parse() walks the page's JSON-LD blocks, finds
 * a Recipe node, replaces references with the nodes they name and has recipe() fill the fields;
 * then it adds what only the page or its address can tell, such as the full photo address and the
 * site's name. Text from the page is cleaned by plainText() on the way. Reading a page is lenient
 * and moves on to the next block, while fromJson() refuses the whole recipe over a value of the
 * wrong kind.
 */
#include "reader/WebRecipe.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include "markdown/ImageCache.h"
#include "notes/MarkdownGrammar.h"
#include "platform/IcuPattern.h"
#include "reader/HtmlTags.h"
#include "reader/SharedPage.h"

namespace {

// The script blocks of a page that hold JSON-LD: what is between their tags.
QList<QStringView> ldBlocks(QStringView html)
{
    // Quotes are optional and case is ignored, as pages write this attribute in many ways.
    static const IcuPattern ldType(u"(?i)type\\s*=\\s*[\"']?application/ld\\+json");
    // The views point into `html`, which must outlive them.
    QList<QStringView> out;
    for (const HtmlTags::Element &e : HtmlTags::elements(html, {QStringLiteral("script")}, [](QStringView attributes) {
             return !ldType.matches(attributes).isEmpty();
         }))
        out.append(html.mid(e.content.location, e.content.length));
    return out;
}

QString trimmedSpacesTabs(QStringView text)
{
    qsizetype from = 0, to = text.size();
    while (from < to && (text[from] == u' ' || text[from] == u'\t'))
        ++from;
    // Stops at `from`, so a text of blanks alone gives an empty string. Newlines are not trimmed.
    while (to > from && (text[to - 1] == u' ' || text[to - 1] == u'\t'))
        --to;
    return text.mid(from, to - from).toString();
}

// The node of a JSON-LD block that has this "@id", where a reference ({"@id": …}) points.
std::optional<QJsonObject> nodeWithId(const QJsonValue &value, const QString &id)
{
    if (value.isArray()) {
        for (const QJsonValue &element : value.toArray())
            if (auto hit = nodeWithId(element, id))
                return hit;
        return std::nullopt;
    }
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    // The size test passes over bare references: {"@id": "#a"} is only a pointer, {"@id": "#a",
    // "name": "Soup"} is the node itself.
    if (object.value(QLatin1String("@id")).toString() == id && object.size() > 1)
        return object;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        if (it->isObject() || it->isArray())
            if (auto hit = nodeWithId(*it, id))
                return hit;
    return std::nullopt;
}

// A reference to another node of the block stands for that node.
QJsonValue dereferenced(const QJsonValue &value, const QJsonValue &root)
{
    if (!value.isObject())
        return value;
    const QJsonObject object = value.toObject();
    // An object with any key besides "@id" carries data of its own and is kept as it is. A
    // reference whose node isn't in the block also stays, and later yields no name or address.
    if (object.size() != 1 || !object.value(QLatin1String("@id")).isString())
        return value;
    const auto node = nodeWithId(root, object.value(QLatin1String("@id")).toString());
    return node ? QJsonValue(*node) : value;
}

QJsonValue dereferencedAll(const QJsonValue &value, const QJsonValue &root)
{
    if (!value.isArray())
        return dereferenced(value, root);
    QJsonArray out;
    // Each element is resolved by itself, so a list may mix references and full nodes; their order
    // is kept.
    for (const QJsonValue &element : value.toArray())
        out.append(dereferenced(element, root));
    return out;
}

QString numberText(double value)
{
    // As a JSON reader's number prints: whole numbers without a point.
    return QString::number(value, 'g', 17);
}

} // namespace

// Turns a piece of HTML into text in a fixed order: line-ending tags become newlines, other tags
// go, entities are decoded, and blanks are collapsed last. With `keepLines` the newlines survive;
// without it they become spaces like other blanks.
QString WebRecipe::plainText(const QString &html, bool keepLines)
{
    static const IcuPattern breaks(u"(?i)<br\\s*/?>|</p>|</li>");
    static const IcuPattern numeric(u"&#(x?)([0-9a-fA-F]+);");
    static const IcuPattern spaces(u"\\s+");
    QString text = breaks.replaceAll(html, [](const auto &) { return QStringLiteral("\n"); });
    // Must come before the entities are decoded: "&lt;b&gt;" is text meant to be read as "<b>" and
    // would otherwise be stripped as a tag. A bare "<>" is left alone.
    text = HtmlTags::replaceTags(
        text, [](QStringView rest) { return !rest.isEmpty() && rest[0] != u'>'; }, u"");
    // "&amp;" last, so an escaped entity ("&amp;lt;") stays the text it stood for.
    static const std::pair<const char16_t *, const char16_t *> entities[] = {
        {u"&quot;", u"\""},  {u"&#39;", u"'"},  {u"&apos;", u"'"},   {u"&lt;", u"<"},
        {u"&gt;", u">"},     {u"&nbsp;", u" "}, {u"&frac12;", u"½"}, {u"&frac14;", u"¼"},
        {u"&frac34;", u"¾"}, {u"&deg;", u"°"},  {u"&amp;", u"&"},
    };
    for (const auto &[entity, plain] : entities)
        text.replace(QString::fromUtf16(entity), QString::fromUtf16(plain));
    // The lambda reads digits out of `text` by position. That works because the replaced copy is
    // assigned only after the whole pass is over. "&#189;" and "&#xBD;" both give "½".
    text = numeric.replaceAll(text, [&text](const IcuPattern::Match &m) {
        const bool hex = m.groups[1].length > 0;
        bool ok = false;
        const qulonglong value = m.captured(text, 2).toULongLong(&ok, hex ? 16 : 10);
        // Numbers that don't parse, lie beyond the last Unicode code point or name half a
        // surrogate pair stand for no character, so the entity vanishes.
        if (!ok || value >= 0x110000 || (value >= 0xD800 && value <= 0xDFFF))
            return QString();
        const char32_t c = char32_t(value);
        return QString::fromUcs4(&c, 1);
    });
    if (keepLines) {
        QStringList lines = text.split(u'\n');
        // Blanks are collapsed line by line, since the pattern matches newlines too and would join
        // the lines.
        for (QString &line : lines)
            line = trimmedSpacesTabs(spaces.replaceAll(line, [](const auto &) { return QStringLiteral(" "); }));
        return lines.join(u'\n').trimmed();
    }
    return trimmedSpacesTabs(spaces.replaceAll(text, [](const auto &) { return QStringLiteral(" "); }));
}

std::optional<WebRecipe> WebRecipe::parse(const QString &html, const std::optional<QUrl> &url)
{
    // The first block that yields a recipe wins. Broken JSON, no Recipe node or a recipe without
    // ingredients only moves the search on to the next block.
    for (QStringView block : ldBlocks(html)) {
        const QByteArray bytes = block.trimmed().toUtf8();
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
        if (error.error != QJsonParseError::NoError)
            continue;
        // The whole block is kept as `root`, because findRecipe() may return a node from deep
        // inside "@graph" while the author it refers to sits beside it.
        const QJsonValue root = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
        const std::optional<QJsonValue> object = findRecipe(root);
        if (!object)
            continue;
        // The publisher, the author and the photo may be given as references to other nodes.
        QJsonObject read = object->toObject();
        // Has to happen before recipe(), which sees only this object and not the rest of the
        // block. Works on a copy, so `root` stays as read.
        for (const char *key : {"publisher", "author", "image"})
            if (read.contains(QLatin1String(key)))
                read.insert(QLatin1String(key), dereferencedAll(read.value(QLatin1String(key)), root));
        std::optional<WebRecipe> found = recipe(read);
        if (!found)
            continue;
        found->url = url;
        // Resolved before the web check, so that "/img/soup.jpg" is judged by its full address.
        if (found->image && url)
            found->image = url->resolved(*found->image);
        if (found->image && !ImageCache::isWebURL(*found->image))
            found->image.reset();
        if (!found->site)
            found->site = siteName(html);
        if (!found->site && url && !url->host().isEmpty()) {
            const QString host = url->host();
            found->site = host.startsWith(QLatin1String("www.")) ? host.mid(4) : host;
        }
        return found;
    }
    return std::nullopt;
}

void WebRecipe::fetch(const QUrl &url, int timeoutSeconds, QObject *context,
                      std::function<void(std::optional<WebRecipe>)> done)
{
    // A failed download and a page without a recipe both arrive as an empty optional; `done` can't
    // tell them apart.
    SharedPage::fetch(url, timeoutSeconds, context, [url, done = std::move(done)](std::optional<QString> page) {
        done(page ? parse(*page, url) : std::nullopt);
    });
}

bool WebRecipe::isRecipeType(const QJsonValue &type)
{
    const auto isRecipe = [](const QJsonValue &v) {
        return v.isString() && v.toString().compare(QLatin1String("Recipe"), Qt::CaseInsensitive) == 0;
    };
    // The type may be a list: ["NewsArticle", "Recipe"] counts. Names are compared whole, ignoring
    // case.
    if (type.isArray()) {
        for (const QJsonValue &v : type.toArray())
            if (isRecipe(v))
                return true;
        return false;
    }
    return isRecipe(type);
}

// Searches depth first and returns the first Recipe node. A node is tested before its children, so
// a recipe nested in another recipe isn't reached.
std::optional<QJsonValue> WebRecipe::findRecipe(const QJsonValue &value)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        if (isRecipeType(object.value(QLatin1String("@type"))))
            return value;
        // Only these keys are followed, in this order. A page node whose "@graph" holds a site and
        // then a recipe gives the recipe; one under some other key is not found.
        for (const char *key : {"@graph", "mainEntity", "mainEntityOfPage", "itemListElement", "item"}) {
            const QString k = QString::fromLatin1(key);
            if (object.contains(k))
                if (auto hit = findRecipe(object.value(k)))
                    return hit;
        }
        return std::nullopt;
    }
    if (value.isArray()) {
        for (const QJsonValue &element : value.toArray())
            if (auto hit = findRecipe(element))
                return hit;
    }
    return std::nullopt;
}

// Reads one value as cleaned text. Numbers and booleans are accepted because pages give amounts
// unquoted: a yield of 4 becomes "4". Null and objects give nothing.
std::optional<QString> WebRecipe::text(const QJsonValue &value)
{
    QString raw;
    if (value.isString())
        raw = value.toString();
    else if (value.isDouble())
        raw = numberText(value.toDouble());
    else if (value.isBool())
        raw = value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    else if (value.isArray()) {
        // Only the first element counts, even if it turns out blank: ["Soup", "Stew"] gives
        // "Soup".
        const QJsonArray array = value.toArray();
        return array.isEmpty() ? std::nullopt : text(array.first());
    } else
        return std::nullopt;
    const QString plain = plainText(raw, false);
    // Blank text counts as missing, so callers can go on to their next choice.
    return plain.isEmpty() ? std::nullopt : std::optional(plain);
}

QStringList WebRecipe::list(const QJsonValue &value)
{
    if (value.isUndefined())
        return {};
    // Elements without text are left out instead of leaving gaps; a lone string further down makes
    // a list of one.
    if (value.isArray()) {
        QStringList out;
        for (const QJsonValue &element : value.toArray())
            if (auto t = text(element))
                out.append(*t);
        return out;
    }
    return {text(value).value_or(QString())};
}

std::optional<QString> WebRecipe::yieldText(const QJsonValue &value)
{
    if (!value.isArray())
        return text(value);
    // Pages often give the yield twice, as in ["4 servings", "4"]; the shortest, "4", is taken. Of
    // equally long ones the first stays.
    std::optional<QString> shortest;
    for (const QJsonValue &element : value.toArray()) {
        const auto t = text(element);
        if (t && (!shortest || t->size() < shortest->size()))
            shortest = t;
    }
    return shortest;
}

// Reads the three shapes instructions come in: one text, a list, or a single object. Works in
// turns with stepTexts(), which comes back here for a section's own list.
QStringList WebRecipe::instructionSteps(const QJsonValue &value)
{
    if (value.isString()) {
        QStringList out;
        // plainText makes newlines of the closing tags, so "<p>Chop.</p><p>Fry.</p>" becomes the
        // two steps "Chop." and "Fry.".
        for (const QString &piece : plainText(value.toString(), true).split(u'\n')) {
            const QString step = trimmedSpacesTabs(piece);
            if (!step.isEmpty())
                out.append(step);
        }
        return out;
    }
    if (value.isArray()) {
        QStringList out;
        for (const QJsonValue &element : value.toArray())
            out += stepTexts(element);
        return out;
    }
    if (value.isObject())
        return stepTexts(value);
    return {};
}

QStringList WebRecipe::stepTexts(const QJsonValue &element)
{
    if (element.isString()) {
        // An element of a list is one step already, so line breaks inside it turn into spaces and
        // don't split it.
        const QString step = plainText(element.toString(), false);
        return step.isEmpty() ? QStringList() : QStringList{step};
    }
    if (element.isObject()) {
        const QJsonObject object = element.toObject();
        // A section is replaced by its steps, whatever the depth. All sections end up in one flat
        // list and their names are dropped.
        if (object.contains(QLatin1String("itemListElement")))
            return instructionSteps(object.value(QLatin1String("itemListElement")));
        auto t = text(object.value(QLatin1String("text")));
        // The name serves only where the text is missing or blank.
        if (!t)
            t = text(object.value(QLatin1String("name")));
        return t ? QStringList{*t} : QStringList();
    }
    return {};
}

// Turns an ISO 8601 duration into short words: "PT1H30M" becomes "1 h 30 min" and "P1DT2H" becomes
// "1 d 2 h". Text that doesn't start with "P" is taken as already readable. Nothing is converted
// between units, so "PT90M" stays "90 min".
std::optional<QString> WebRecipe::duration(const std::optional<QString> &value)
{
    if (!value)
        return std::nullopt;
    const QString &t = *value;
    if (!t.startsWith(u'P'))
        return t;
    const qsizetype timePart = t.indexOf(u'T');
    QStringList parts;
    // Each unit scans the text afresh, which fixes the order of the output. For the minutes of
    // "PT1H30M" the run "1" is passed over, as an "H" follows it, and "30" is read.
    for (const auto &[letter, unit] : {std::pair{u'D', "d"}, std::pair{u'H', "h"}, std::pair{u'M', "min"}}) {
        static const IcuPattern digits(u"\\d+");
        std::optional<qint64> number;
        for (const IcuPattern::Match &m : digits.matches(t)) {
            const qsizetype end = m.range().location + m.range().length;
            if (end >= t.size() || t[end] != letter)
                continue;
            // Only the first match is read; an "M" before the time part is a month.
            if (letter == u'M' && timePart >= 0 && m.range().location < timePart)
                break;
            bool ok = false;
            const qint64 n = m.captured(t, 0).toLongLong(&ok);
            // A number too large for 64 bits reads as 0 and is then left out like any other zero.
            number = ok ? n : 0;
            break;
        }
        // Zero parts are dropped: "PT0H45M" gives "45 min".
        if (number && *number > 0)
            parts.append(QString::number(*number) + u' ' + QString::fromLatin1(unit));
    }
    // "PT0M" ends up here and gives no time at all instead of an empty text.
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(u' ');
}

std::optional<WebRecipe> WebRecipe::recipe(const QJsonObject &object)
{
    WebRecipe r;
    // The name, then the headline, then a fixed word, so the title is never blank here.
    r.title = text(object.value(QLatin1String("name")))
                  .value_or(text(object.value(QLatin1String("headline"))).value_or(QStringLiteral("Recipe")));
    // The second key is read only when the first is absent, not when its list is empty.
    r.ingredients = object.contains(QLatin1String("recipeIngredient"))
        ? list(object.value(QLatin1String("recipeIngredient")))
        : list(object.value(QLatin1String("ingredients")));
    // Ingredients are what makes it a recipe; parse() relies on this refusal to try the next
    // block.
    if (r.ingredients.isEmpty())
        return std::nullopt;
    if (auto servings = yieldText(object.value(QLatin1String("recipeYield")))) {
        static const IcuPattern word(u"(?i)\\s*(servings?|portions?|people|personas?|raciones|porciones)\\s*$");
        // Takes the unit word off the end, since markdown() puts "Serves" in front: "4 servings"
        // becomes "4". When nothing would remain, the original text is kept.
        const QString without = word.removeAll(*servings);
        r.servings = without.isEmpty() ? *servings : without;
    }
    r.totalTime = duration(text(object.value(QLatin1String("totalTime"))));
    r.steps = instructionSteps(object.value(QLatin1String("recipeInstructions")));
    const QJsonValue publisher = object.value(QLatin1String("publisher"));
    // Only an object's name is read. For other shapes the site stays empty and parse() looks
    // elsewhere.
    if (publisher.isObject())
        r.site = text(publisher.toObject().value(QLatin1String("name")));
    r.author = authorText(object.value(QLatin1String("author")));
    r.image = imageAddress(object.value(QLatin1String("image")));
    return r;
}

std::optional<QString> WebRecipe::authorText(const QJsonValue &value)
{
    QStringList names;
    const auto add = [&names](const QJsonValue &v) {
        // Only objects and strings can name an author; text() alone would also take a number or a
        // boolean.
        const std::optional<QString> name = v.isObject() ? text(v.toObject().value(QLatin1String("name")))
            : v.isString()                               ? text(v)
                                                         : std::nullopt;
        // Keeps the first mention of each name, compared exactly, so an author listed both as an
        // object and as a string appears once.
        if (name && !names.contains(*name))
            names.append(*name);
    };
    if (value.isArray())
        for (const QJsonValue &v : value.toArray())
            add(v);
    else
        add(value);
    if (names.isEmpty())
        return std::nullopt;
    return names.join(QStringLiteral(", "));
}

// Gives the first usable address, which may still be relative; parse() completes and checks it.
std::optional<QUrl> WebRecipe::imageAddress(const QJsonValue &value)
{
    if (value.isArray()) {
        for (const QJsonValue &v : value.toArray())
            if (auto found = imageAddress(v))
                return found;
        return std::nullopt;
    }
    QString address;
    if (value.isString())
        address = value.toString();
    else if (value.isObject())
        address = value.toObject()
                      .value(QLatin1String("url"))
                      .toString(value.toObject().value(QLatin1String("contentUrl")).toString());
    address = address.trimmed();
    // A picture embedded as data has no address to link to. Refusing it lets a list go on to its
    // next entry.
    if (address.isEmpty() || address.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
        return std::nullopt;
    const QUrl url(address);
    return url.isValid() ? std::optional(url) : std::nullopt;
}

std::optional<QString> WebRecipe::siteName(const QString &html)
{
    // Property and content are matched separately within one tag, so their order doesn't matter.
    static const IcuPattern property(u"(?i)\\bproperty\\s*=\\s*[\"']og:site_name[\"']");
    // One group for each kind of quote, so an apostrophe inside double quotes doesn't end the
    // value.
    static const IcuPattern content(u"(?i)\\bcontent\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)')");
    // One pass: each "<meta" to the ">" after it; without one no later tag can end either.
    for (qsizetype at = html.indexOf(QLatin1String("<meta"), 0, Qt::CaseInsensitive); at >= 0;
         at = html.indexOf(QLatin1String("<meta"), at + 1, Qt::CaseInsensitive)) {
        const qsizetype end = html.indexOf(u'>', at);
        if (end < 0)
            break;
        const QStringView tag = QStringView(html).mid(at, end - at);
        if (property.matches(tag).isEmpty())
            continue;
        const QList<IcuPattern::Match> found = content.matches(tag);
        if (found.isEmpty())
            continue;
        const QStringView value
            = found.first().has(1) ? found.first().captured(tag, 1) : found.first().captured(tag, 2);
        const QString name = plainText(value.toString(), false);
        // A blank name doesn't end the search; a later tag may still have one.
        if (!name.isEmpty())
            return name;
    }
    return std::nullopt;
}

QString WebRecipe::markdown() const
{
    QString out = QStringLiteral("# ") + title + QStringLiteral("\n\n#recipe\n");
    if (servings || totalTime) {
        QStringList facts;
        if (servings) {
            // "4" becomes "Serves 4", while words such as "One large loaf" stand as they are. "½"
            // counts as a number too.
            const bool numeric = !servings->isEmpty() && servings->at(0).isNumber();
            facts.append(numeric ? QStringLiteral("Serves ") + *servings : *servings);
        }
        if (totalTime)
            facts.append(*totalTime);
        out += u'\n' + facts.join(QStringLiteral(" \u00B7 ")) + u'\n';
    }
    if (url) {
        const QString absolute = url->toString(QUrl::FullyEncoded);
        // The link's words are the site's name, else the host, else the whole address, so an
        // address without a host still has a label.
        const QString name = site ? *site : (!url->host().isEmpty() ? url->host() : absolute);
        out += QStringLiteral("\nFrom [") + name + QStringLiteral("](") + absolute + u')';
        if (author)
            out += QStringLiteral(" \u00B7 ") + *author;
        out += u'\n';
    } else if (author) {
        out += QStringLiteral("\nBy ") + *author + u'\n';
    }
    if (image) {
        // As the clipper writes pictures: brackets out of the words, the address's spaces and
        // parentheses encoded, so the link stays one link.
        QString alt = title;
        static const IcuPattern brackets(u"[\\[\\]\\n]+");
        alt = brackets.replaceAll(alt, [](const auto &) { return QStringLiteral(" "); }).trimmed();
        QString address = image->toString(QUrl::FullyEncoded);
        address.replace(u'(', QStringLiteral("%28")).replace(u')', QStringLiteral("%29"));
        out += QStringLiteral("\n![") + alt + QStringLiteral("](") + address + QStringLiteral(")\n");
    }
    out += QStringLiteral("\n## Ingredients\n");
    QStringList lines;
    for (const QString &i : ingredients)
        lines.append(QString(MarkdownGrammar::newBulletPrefix) + i);
    // The ingredients heading is written even for an empty list, which fromJson() allows; the
    // steps heading only when there are steps.
    out += lines.join(u'\n') + u'\n';
    if (!steps.isEmpty()) {
        QStringList numbered;
        for (qsizetype i = 0; i < steps.size(); ++i)
            numbered.append(QString::number(i + 1) + QStringLiteral(". ") + steps[i]);
        out += QStringLiteral("\n## Steps\n") + numbered.join(u'\n') + u'\n';
    }
    return out;
}

// Values that aren't set are left out, not written as null, because fromJson() refuses null. The
// two lists are written even when empty, because it requires them.
QJsonObject WebRecipe::toJson() const
{
    QJsonObject o;
    o.insert(QLatin1String("title"), title);
    if (servings)
        o.insert(QLatin1String("servings"), *servings);
    if (totalTime)
        o.insert(QLatin1String("totalTime"), *totalTime);
    o.insert(QLatin1String("ingredients"), QJsonArray::fromStringList(ingredients));
    o.insert(QLatin1String("steps"), QJsonArray::fromStringList(steps));
    if (url)
        o.insert(QLatin1String("url"), url->toString(QUrl::FullyEncoded));
    if (site)
        o.insert(QLatin1String("site"), *site);
    if (author)
        o.insert(QLatin1String("author"), *author);
    if (image)
        o.insert(QLatin1String("image"), image->toString(QUrl::FullyEncoded));
    return o;
}

std::optional<WebRecipe> WebRecipe::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    // One element that isn't a string spoils the list, and with it the recipe; nothing is dropped
    // silently.
    const auto strings = [](const QJsonValue &v) -> std::optional<QStringList> {
        if (!v.isArray())
            return std::nullopt;
        QStringList out;
        for (const QJsonValue &e : v.toArray()) {
            if (!e.isString())
                return std::nullopt;
            out.append(e.toString());
        }
        return out;
    };
    // Returns false only for a value of the wrong kind. A missing key is fine and leaves `into`
    // unset.
    const auto optionalString = [&o](const char *key, std::optional<QString> &into) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return true;
        if (!v.isString())
            return false;
        into = v.toString();
        return true;
    };
    WebRecipe r;
    const QJsonValue title = o.value(QLatin1String("title"));
    const auto ingredients = strings(o.value(QLatin1String("ingredients")));
    const auto steps = strings(o.value(QLatin1String("steps")));
    if (!title.isString() || !ingredients || !steps)
        return std::nullopt;
    r.title = title.toString();
    r.ingredients = *ingredients;
    r.steps = *steps;
    std::optional<QString> url, image;
    // Fields are filled straight into `r` as the tests run; on a failure the half-filled recipe is
    // thrown away.
    if (!optionalString("servings", r.servings) || !optionalString("totalTime", r.totalTime)
        || !optionalString("site", r.site) || !optionalString("url", url) || !optionalString("author", r.author)
        || !optionalString("image", image))
        return std::nullopt;
    if (url) {
        const QUrl parsed(*url, QUrl::StrictMode);
        // A recipe's address must be absolute, and a bad one refuses the whole recipe. toJson()
        // writes it fully encoded, which suits the strict parsing.
        if (!parsed.isValid() || parsed.isRelative())
            return std::nullopt;
        r.url = parsed;
    }
    if (image) {
        // A photo that isn't on the web is left out, not a reason to lose the recipe.
        const QUrl parsed(*image, QUrl::StrictMode);
        if (parsed.isValid() && ImageCache::isWebURL(parsed))
            r.image = parsed;
    }
    return r;
}
