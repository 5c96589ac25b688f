/*
 * Turns an extracted recipe into JSON and back. Reading is all or nothing: both lists must be
 * arrays of strings, and an optional member of the wrong type fails the whole recipe, while
 * unknown members are ignored.
 */
#include "kitchen/ExtractedRecipe.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// None means a missing member, no array, or a single element that is not a string; an empty array
// is a valid empty list.
std::optional<QStringList> strings(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue &v : value.toArray()) {
        if (!v.isString())
            return std::nullopt;
        list.append(v.toString());
    }
    return list;
}

} // namespace

QJsonObject ExtractedRecipe::toJsonObject() const
{
    QJsonObject o{{"ingredients", QJsonArray::fromStringList(ingredients)},
                  {"steps", QJsonArray::fromStringList(steps)}};
    if (servings)
        o.insert("servings", *servings);
    if (isRecipe)
        o.insert("isRecipe", *isRecipe);
    return o;
}

QByteArray ExtractedRecipe::toJson() const
{
    return QJsonDocument(toJsonObject()).toJson(QJsonDocument::Compact);
}

std::optional<ExtractedRecipe> ExtractedRecipe::fromJsonObject(const QJsonObject &o)
{
    const std::optional<QStringList> ingredients = strings(o.value("ingredients"));
    const std::optional<QStringList> steps = strings(o.value("steps"));
    if (!ingredients || !steps)
        return std::nullopt;
    ExtractedRecipe r;
    r.ingredients = *ingredients;
    r.steps = *steps;
    if (o.contains("servings")) {
        const QJsonValue s = o.value("servings");
        // Null counts as absent. JSON numbers are doubles, so whole ones are told by a round trip
        // through an integer: 4 passes, 4.5 fails the recipe.
        if (s.isNull()) {
        } else if (!s.isDouble() || s.toDouble() != double(qint64(s.toDouble()))) {
            return std::nullopt;
        } else {
            r.servings = int(s.toDouble());
        }
    }
    if (o.contains("isRecipe")) {
        const QJsonValue v = o.value("isRecipe");
        if (v.isBool())
            r.isRecipe = v.toBool();
        else if (!v.isNull())
            return std::nullopt;
    }
    return r;
}

std::optional<ExtractedRecipe> ExtractedRecipe::fromJson(const QByteArray &json)
{
    // Text that doesn't parse gives a null document, which is no object, so it fails in the test
    // below.
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject())
        return std::nullopt;
    return fromJsonObject(doc.object());
}
