/*
 * Keeps a row of icon buttons in step with the toolbar items the host reports. Construction builds
 * the row, and a change of plug-ins or of ink builds it again from nothing. A button holds only
 * the ids of its plug-in and command; the command is looked up in the host at each press and run
 * for the note set at that moment, so a new note needs no rebuild.
 */
#include "pluginwindows/PluginToolbarButtons.h"

#include <QHBoxLayout>
#include <QToolButton>

#include "platform/Mnemonics.h"
#include "plugins/PluginHost.h"
#include "theme/SymbolSet.h"
#include "ui/Icons.h"

PluginToolbarButtons::PluginToolbarButtons(PluginHost &host, QWidget *parent) : QWidget(parent), m_host(host)
{
    setObjectName(QStringLiteral("pluginToolbarButtons"));
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(2);
    // A zero-interval single shot turns a burst of change signals into one rebuild, run from the
    // event loop. A command that changes the plug-ins therefore doesn't delete the clicked button
    // while its click is still being handled.
    m_pending.setSingleShot(true);
    m_pending.setInterval(0);
    connect(&m_pending, &QTimer::timeout, this, &PluginToolbarButtons::rebuild);
    connect(&m_host, &PluginHost::pluginsChanged, &m_pending, qOverload<>(&QTimer::start));
    rebuild();
}

void PluginToolbarButtons::setInk(const QColor &ink)
{
    if (m_ink == ink)
        return;
    m_ink = ink;
    rebuild();
}

void PluginToolbarButtons::press(const QString &plugin, const QString &command)
{
    for (const PluginHost::Command &c : m_host.commands())
        if (c.plugin == plugin && c.command == command) {
            m_host.run(c, m_note);
            return;
        }
}

void PluginToolbarButtons::rebuild()
{
    // Deleting a layout item leaves its widget alive, so the button is deleted on its own first.
    while (QLayoutItem *item = m_row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QList<PluginUI::ToolbarItem> items = m_host.toolbarItems();
    for (const PluginUI::ToolbarItem &item : items) {
        auto *b = new QToolButton(this);
        b->setObjectName(QStringLiteral("pluginButton:") + item.plugin + QLatin1Char('.') + item.id);
        b->setAutoRaise(true);
        b->setFixedSize(30, 28);
        b->setText(Mnemonics::literal(item.title));
        b->setToolTip(item.title);
        b->setAccessibleName(item.title);
        // A name the icon set doesn't draw gets the plug-ins' own, so no button is blank.
        b->setIcon(Icons::icon(SymbolSet::orElse(item.icon, QStringLiteral("puzzlepiece.extension")),
                               m_ink.isValid() ? m_ink : palette().color(QPalette::ButtonText), 17));
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        b->setCursor(Qt::PointingHandCursor);
        connect(b, &QToolButton::clicked, this,
                [this, plugin = item.plugin, command = item.command] { press(plugin, command); });
        m_row->addWidget(b);
    }
    setVisible(!items.isEmpty());
}
