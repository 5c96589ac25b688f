#include "settings/PluginGuide.h"

#include <QFile>
#include <QPointer>
#include <QTextBrowser>

#include "markdown/MarkdownHTML.h"

namespace PluginGuide {

QString text()
{
    QFile file(QStringLiteral(":/app/plugins.md"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QWidget *show()
{
    static QPointer<QTextBrowser> window;
    if (!window) {
        window = new QTextBrowser;
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setObjectName(QStringLiteral("pluginGuide"));
        window->setWindowTitle(QStringLiteral("Writing a Plug-in"));
        // The guide names files and calls; it opens nothing.
        window->setOpenLinks(false);
        // Drawn by the notes' own HTML export: Qt's Markdown reader drops text after some quotes.
        window->setHtml(MarkdownHTML::html(text(), false));
        window->document()->setDocumentMargin(18);
        window->resize(760, 780);
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

} // namespace PluginGuide
