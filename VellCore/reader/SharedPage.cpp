/*
 * Sorts a shared page into recipe or article and hands the result to a callback as one SharedPage.
 * With an address, the page is downloaded first and its HTML searched for recipe data; failing
 * that, its title and visible text go to the language model, and if the model gives no answer, to
 * a check of words and ingredient lines, which needs no server. Without a page, the shared title
 * and text take the same last two steps. The work hops from callback to callback, so what a later
 * step needs is copied into its lambda.
 */
#include "reader/SharedPage.h"

#include <QJsonObject>
#include <QPointer>
#include <QStringList>

#include "platform/IcuPattern.h"
#include "platform/LanguageModel.h"
#include "platform/TextTrim.h"
#include "platform/WebFetch.h"
#include "reader/HtmlTags.h"

const QString SharedPage::modelInstructions
    = QStringLiteral("You sort web pages someone saved. isRecipe is true only when the page is a recipe: a dish with\n"
                     "its ingredients and how to cook it. News, essays, reviews, menus, shops and lists of recipes\n"
                     "are not recipes.");

namespace {

// Answers on the event loop, never inside the caller's own call.
void later(QObject *context, std::function<void()> run)
{
    // Qt drops a queued call when its context object is destroyed before delivery, so `run` may
    // never happen.
    QMetaObject::invokeMethod(context, std::move(run), Qt::QueuedConnection);
}

} // namespace

void SharedPage::fetch(const QUrl &url, int timeoutSeconds, QObject *context,
                       std::function<void(std::optional<QString>)> done)
{
    // The address is the user's (shared, or saved by its address); what it redirects to is judged
    // by where its server is.
    WebFetch::Options options;
    options.timeout = std::chrono::seconds(timeoutSeconds);
    options.userAgent = WebFetch::mobileUserAgent;
    // An empty optional means there was no page. A page with an empty body still gives a set one,
    // and read() falls back to the shared text only in the first case.
    WebFetch::get(url, options, context, [done = std::move(done)](const WebFetch::Outcome &outcome) {
        const auto *page = std::get_if<WebFetch::Page>(&outcome);
        done(page ? std::optional(WebFetch::decodeText(page->body)) : std::nullopt);
    });
}

void SharedPage::read(const std::optional<QUrl> &url, const std::optional<QString> &title,
                      const std::optional<QString> &text, int timeoutSeconds, QObject *context, Done done)
{
    // The last two steps, shared by all paths without recipe data. Everything is captured by value
    // because it runs after read() has returned.
    const auto modelOrWords = [context, url, done](const std::optional<QString> &pageTitle, const QString &pageText) {
        askModel(pageTitle.value_or(QString()), pageText, context,
                 [url, pageTitle, pageText, done](std::optional<bool> isRecipe) {
                     SharedPage page;
                     page.title = pageTitle;
                     // Tests whether there is an answer, not what it says: a "no" from the model
                     // is final and the words are not looked at.
                     if (isRecipe) {
                         page.decidedBy = byModel;
                     } else {
                         isRecipe = looksLikeRecipe(url, pageTitle, pageText);
                         page.decidedBy = byWords;
                     }
                     page.kind = *isRecipe ? SharedItem::Kind::recipe : SharedItem::Kind::article;
                     done(page);
                 });
    };
    if (!url) {
        modelOrWords(title, text.value_or(QString()));
        return;
    }
    // `context` is alive whenever the download answers, so the model can be asked on it.
    fetch(*url, timeoutSeconds, context, [url, title, text, done, modelOrWords](std::optional<QString> html) {
        if (!html) {
            modelOrWords(title, text.value_or(QString()));
            return;
        }
        if (std::optional<WebRecipe> recipe = WebRecipe::parse(*html, url)) {
            // The recipe's own title replaces the shared one here, and the model is not asked.
            done(SharedPage{SharedItem::Kind::recipe, recipe->title, recipe, byRecipeData});
            return;
        }
        // A shared title wins over the page's own, but the shared text is dropped once there is a
        // page to read.
        modelOrWords(title ? title : titleElement(*html), visibleText(*html));
    });
}

std::optional<QString> SharedPage::titleElement(const QString &html)
{
    // Only the first title element counts; when it is blank, later ones are not tried.
    const QList<HtmlTags::Element> found = HtmlTags::elements(html, {QStringLiteral("title")});
    if (found.isEmpty())
        return std::nullopt;
    const TextRange content = found.first().content;
    const QString title = WebRecipe::plainText(html.mid(content.location, content.length), false);
    return title.isEmpty() ? std::nullopt : std::optional(title);
}

QString SharedPage::visibleText(const QString &html)
{
    static const QStringList hidden = {QStringLiteral("script"), QStringLiteral("style"), QStringLiteral("noscript"),
                                       QStringLiteral("svg"), QStringLiteral("head")};
    QString text;
    // `copied` marks how far the page has been taken over. The loop needs the elements in page
    // order and without overlap.
    qsizetype copied = 0;
    for (const HtmlTags::Element &e : HtmlTags::elements(html, hidden)) {
        text += QStringView(html).mid(copied, e.whole.location - copied);
        // Keeps the words on both sides of a removed element from running together.
        text += u' ';
        copied = e.whole.end();
    }
    text += QStringView(html).mid(copied);
    // Ends of blocks must become newlines before plainText strips the remaining tags; by itself it
    // breaks lines only at br, p and li.
    text = HtmlTags::replaceTags(
        text,
        [](QStringView rest) {
            // These are prefixes of what follows the "<", so "<br/>" and "<br class=...>" both
            // match.
            for (const char16_t *name : {u"br", u"/p", u"/li", u"/div", u"/tr"})
                if (rest.startsWith(QStringView(name), Qt::CaseInsensitive))
                    return true;
            if (rest.size() < 3 || !rest.startsWith(u"/h", Qt::CaseInsensitive))
                return false;
            const char32_t c = rest[2].isHighSurrogate() && rest.size() > 3 ? QChar::surrogateToUcs4(rest[2], rest[3])
                                                                            : char32_t(rest[2].unicode());
            // A digit must follow the h: "</h2>" ends a line, "</header>" and "</html>" do not.
            return QChar::isDigit(c);
        },
        u"\n");
    text = WebRecipe::plainText(text, true);
    QStringList lines;
    for (QStringView line : QStringView(text).split(u'\n')) {
        const QString trimmed = trimmedHorizontal(line);
        if (!trimmed.isEmpty())
            lines.append(trimmed);
    }
    return lines.join(u'\n');
}

QString SharedPage::modelPrompt(const QString &title, const QString &text)
{
    // Only the text is cut; the title goes in whole. Cutting by graphemes never splits an accented
    // letter or an emoji.
    return QStringLiteral("Title: ") + title + QStringLiteral("\n\n") + firstGraphemes(text, modelTextLimit);
}

void SharedPage::askModel(const QString &title, const QString &text, QObject *context,
                          std::function<void(std::optional<bool>)> done)
{
    // Without a server there is nothing to ask; a server that is down refuses at once.
    if (!LanguageModel::server() || (title.isEmpty() && text.isEmpty())) {
        QPointer<QObject> alive(context);
        later(context, [alive, done = std::move(done)] {
            if (alive)
                done(std::nullopt);
        });
        return;
    }
    LanguageModel::shared().respond(
        modelInstructions, modelPrompt(title, text), QStringLiteral("PageSort"),
        {{QStringLiteral("isRecipe"), QStringLiteral("Whether the page is a recipe for a dish"),
          QStringLiteral("boolean")}},
        context,
        [done = std::move(done)](std::optional<QJsonObject> answer) {
            done(answer ? std::optional(answer->value(QStringLiteral("isRecipe")).toBool()) : std::nullopt);
        },
        modelTimeoutMs);
}

bool SharedPage::looksLikeRecipe(const std::optional<QUrl> &url, const std::optional<QString> &title,
                                 const QString &text)
{
    // The space keeps a word from forming across the end of the address and the start of the
    // title. The words match anywhere, so a path such as "/rezepte/suppe" is enough.
    const QString words
        = ((url ? url->toString(QUrl::FullyEncoded) : QString()) + u' ' + title.value_or(QString())).toLower();
    for (const char *word :
         {"recipe", "rezept", "receta", "ricetta", "recette", "recipes", "rezepte", "recetas", "ricette", "recettes"})
        if (words.contains(QLatin1String(word)))
            return true;

    // An optional bullet, an amount, then a unit as a whole word: "200 g flour", "- ½ tsp salt"
    // and "1/2 cup milk" match, "2 eggs" does not, having no unit.
    static const IcuPattern ingredient(
        u"(?i)^\\s*[-•*]?\\s*(\\d+([.,/]\\d+)?|[½¼¾⅓⅔])\\s*(g|gr|kg|ml|l|cl|dl|el|tl|tbsp|tsp|tablespoons?|teaspoons?|"
        u"cups?|oz|ounces?|lbs?|pounds?|cucharadas?|cucharaditas?|tazas?|prise|stk|pinch|cloves?|zehen?|dientes?)\\b");
    int found = 0;
    int looked = 0;
    for (QStringView line : QStringView(text).split(u'\n', Qt::SkipEmptyParts)) {
        // Counted before the length test, so long lines use up the limit too.
        if (++looked > wordLineLimit)
            break;
        const QString l = line.toString();
        // Longer lines are prose, however they begin.
        if (firstGraphemes(l, ingredientLineLength).size() < l.size())
            continue;
        if (!ingredient.matches(l).isEmpty() && ++found >= ingredientLinesNeeded)
            return true;
    }
    return false;
}
