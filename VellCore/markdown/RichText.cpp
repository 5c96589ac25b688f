#include "RichText.h"

#include <QUrl>

#include "markdown/MarkdownHTML.h"

std::unique_ptr<QTextDocument> richText(const QString &markdown, const QString &title, const QString &folder)
{
    auto document = std::make_unique<QTextDocument>();
    if (!folder.isEmpty())
        document->setBaseUrl(QUrl::fromLocalFile(folder + QLatin1Char('/')));
    document->setMetaInformation(QTextDocument::DocumentTitle, title);
    document->setHtml(MarkdownHTML::printDocument(title, MarkdownHTML::html(markdown, true)));
    return document;
}
