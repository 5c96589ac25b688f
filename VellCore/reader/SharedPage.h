#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include "reader/SharedInbox.h"
#include "reader/WebRecipe.h"

// Whether a page shared from another program is a recipe or an article: its recipe data decides
// first, then the language model when there is one, then the words of its address, title and
// text. Nothing here blocks: downloads and the model's answer arrive on the main thread's event
// loop.
struct SharedPage
{
    static inline const QString byRecipeData = QStringLiteral("recipe data");
    static inline const QString byModel = QStringLiteral("model");
    static inline const QString byWords = QStringLiteral("words");
    static constexpr int modelTimeoutMs = 6000;
    static constexpr int modelTextLimit = 2500;
    static constexpr int wordLineLimit = 400;
    static constexpr int ingredientLineLength = 79;
    static constexpr int ingredientLinesNeeded = 3;
    static const QString modelInstructions;

    SharedItem::Kind kind = SharedItem::Kind::article;
    std::optional<QString> title;
    // Only when the recipe data decided.
    std::optional<WebRecipe> recipe;
    QString decidedBy;

    bool operator==(const SharedPage &) const = default;

    using Done = std::function<void(const SharedPage &)>;
    // Decides for a page by its address (downloaded within `timeoutSeconds`; the model's own
    // limit comes on top), or by the title and text given when there is no address or no page.
    // `done` runs later, on the main thread, unless `context` is gone.
    static void read(const std::optional<QUrl> &url, const std::optional<QString> &title,
                     const std::optional<QString> &text, int timeoutSeconds, QObject *context, Done done);

    // The page's text, an error page's included; nothing when the download failed.
    static void fetch(const QUrl &url, int timeoutSeconds, QObject *context,
                      std::function<void(std::optional<QString>)> done);

    // What a reader of the page sees: one non-empty line per line, without scripts and styles.
    static QString visibleText(const QString &html);
    // The text of the page's title element, entities decoded; nothing when it is empty or missing.
    static std::optional<QString> titleElement(const QString &html);

    // The model's yes or no; nothing without a model, for an empty page, on any failure, and after
    // `modelTimeoutMs`.
    static void askModel(const QString &title, const QString &text, QObject *context,
                         std::function<void(std::optional<bool>)> done);
    static QString modelPrompt(const QString &title, const QString &text);

    static bool looksLikeRecipe(const std::optional<QUrl> &url, const std::optional<QString> &title,
                                const QString &text);
};
