#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QStringList>
#include <optional>

// What the language model read from a recipe note. Its JSON form is shared with the user's other
// computers, so its member names and rules are fixed: "ingredients" and "steps" are required,
// "servings" and "isRecipe" are left out when absent.
struct ExtractedRecipe
{
    std::optional<int> servings;
    QStringList ingredients;
    QStringList steps;
    // None when the note was read because it was already known to be a recipe.
    std::optional<bool> isRecipe;

    bool isUsable() const { return !ingredients.isEmpty() || !steps.isEmpty(); }

    QJsonObject toJsonObject() const;
    QByteArray toJson() const;
    static std::optional<ExtractedRecipe> fromJsonObject(const QJsonObject &object);
    static std::optional<ExtractedRecipe> fromJson(const QByteArray &json);

    friend bool operator==(const ExtractedRecipe &, const ExtractedRecipe &) = default;
};
