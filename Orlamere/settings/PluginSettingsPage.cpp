#include "settings/PluginSettingsPage.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/AppSupport.h"

QString PluginSettingsPage::pluginsFolder()
{
    return AppSupport::directory() + QStringLiteral("/Plugins");
}

PluginSettingsPage::PluginSettingsPage(QWidget *parent) : SettingsForm(parent)
{
    setObjectName(QStringLiteral("pluginsTab"));
    QWidget *content = widget();
    const Section plugins = addSection(
        QStringLiteral("Plugins"),
        QStringLiteral(
            "Plugins are small JavaScript programs that work in your notes like an agent: their changes show "
            "in Changes under their name (with Undo), folders\u2019 agent access applies to them, and locked "
            "notes are out of their reach. Their commands are in the Plugins menu."));
    plugins.rows->addWidget(SettingsForm::caption(
        QStringLiteral(
            "No plugins yet. Add the examples to try one, or put a plugin\u2019s folder in the Plugins folder."),
        content, 13));

    const Section actions = addSection(QString());
    auto *buttons = new QHBoxLayout;
    // The examples and reloading come with the plug-in host; the folder is there already.
    auto *examples = new QPushButton(QStringLiteral("Add Example Plugins"), content);
    examples->setEnabled(false);
    auto *open = new QPushButton(QStringLiteral("Open Plugins Folder"), content);
    connect(open, &QPushButton::clicked, this, [] { QDesktopServices::openUrl(QUrl::fromLocalFile(pluginsFolder())); });
    auto *reload = new QPushButton(QStringLiteral("Reload"), content);
    reload->setEnabled(false);
    buttons->addWidget(examples);
    buttons->addWidget(open);
    buttons->addWidget(reload);
    buttons->addStretch(1);
    actions.rows->addLayout(buttons);
    addStretch();
}
