#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

class QObject;

// A recipe read from a web page's schema.org data (JSON-LD script blocks): what a recipe note is
// made of, and the form a shared item carries it in.
struct WebRecipe
{
    QString title;
    std::optional<QString> servings;
    std::optional<QString> totalTime;
    QStringList ingredients;
    QStringList steps;
    std::optional<QUrl> url;
    std::optional<QString> site;
    // Who wrote it, and the dish's photo (a web address), when the page says.
    std::optional<QString> author;
    std::optional<QUrl> image;

    bool operator==(const WebRecipe &) const = default;

    // The first recipe of the page's JSON-LD blocks, in document order.
    static std::optional<WebRecipe> parse(const QString &html, const std::optional<QUrl> &url);
    // Downloads the page (no page, no recipe) and reads it. `done` runs on the main thread, later,
    // unless `context` is gone.
    static void fetch(const QUrl &url, int timeoutSeconds, QObject *context,
                      std::function<void(std::optional<WebRecipe>)> done);

    // The recipe note's text.
    QString markdown() const;

    QJsonObject toJson() const;
    // Nothing when a required key is missing or a value has the wrong type.
    static std::optional<WebRecipe> fromJson(const QJsonValue &value);

    // An HTML fragment as plain text: line breaks from <br>, </p> and </li> (kept per line with
    // `keepLines`, else folded into spaces), tags dropped, entities decoded.
    static QString plainText(const QString &html, bool keepLines);

    // The steps of reading, apart for the tests.
    static std::optional<QJsonValue> findRecipe(const QJsonValue &value);
    static bool isRecipeType(const QJsonValue &type);
    static std::optional<WebRecipe> recipe(const QJsonObject &object);
    static std::optional<QString> text(const QJsonValue &value);
    static QStringList list(const QJsonValue &value);
    static std::optional<QString> yieldText(const QJsonValue &value);
    static QStringList instructionSteps(const QJsonValue &value);
    static QStringList stepTexts(const QJsonValue &element);
    static std::optional<QString> duration(const std::optional<QString> &text);
    // The names of "author": a name, a person or organisation, or a list of them.
    static std::optional<QString> authorText(const QJsonValue &value);
    // The address of "image": an address, an image object, or a list of them (the first).
    static std::optional<QUrl> imageAddress(const QJsonValue &value);
    // The page's own name for its site (its "og:site_name").
    static std::optional<QString> siteName(const QString &html);
};
