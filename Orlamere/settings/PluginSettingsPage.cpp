/*
 * Builds the page from the plug-in host's records and turns clicks into calls on that host. The
 * constructor lays out a box for the rows and a line of buttons, and rebuild() fills the box.
 * Later the host's pluginsChanged signal starts a timer, and its timeout runs rebuild() again,
 * which throws the old rows away and makes new ones. Since rows come and go this way, their
 * controls name a plug-in to the host by its id.
 */
#include "settings/PluginSettingsPage.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "plugins/PluginHost.h"

QString PluginSettingsPage::pluginsFolder()
{
    return PluginHost::folder();
}

// The wider permission is tested first, so a plug-in with both notes.read and notes.write gets the
// line about changing notes. Absent permissions count as an empty list, which ends at the last
// line, as does a list holding neither name.
QString PluginSettingsPage::permissionLine(const std::optional<QStringList> &permissions)
{
    const QStringList granted = permissions.value_or(QStringList());
    if (granted.contains(QStringLiteral("notes.write")))
        return QStringLiteral("Can read and change your notes");
    if (granted.contains(QStringLiteral("notes.read")))
        return QStringLiteral("Can read your notes");
    return QStringLiteral("Can run commands only (no access to notes)");
}

PluginSettingsPage::PluginSettingsPage(QWidget *parent) : PluginSettingsPage(PluginHost::shared(), parent) { }

// The page keeps a reference to the host, so the host must outlive it.
PluginSettingsPage::PluginSettingsPage(PluginHost &host, QWidget *parent) : SettingsForm(parent), m_host(host)
{
    setObjectName(QStringLiteral("pluginsTab"));
    QWidget *content = widget();
    const Section plugins = addSection(
        QStringLiteral("Plugins"),
        QStringLiteral(
            "Plugins are small JavaScript programs that work in your notes like an agent: their changes show "
            "in Changes under their name (with Undo), folders\u2019 agent access applies to them, and locked "
            "notes are out of their reach. Their commands are in the Plugins menu."));
    // rebuild() empties and refills this layout alone, so the buttons in the section below stay
    // through each rebuild.
    m_rows = plugins.rows;

    const Section actions = addSection(QString());
    auto *buttons = new QHBoxLayout;
    auto *examples = new QPushButton(QStringLiteral("Add Example Plugins"), content);
    connect(examples, &QPushButton::clicked, this, [this] { m_host.addExamples(); });
    auto *open = new QPushButton(QStringLiteral("Open Plugins Folder"), content);
    connect(open, &QPushButton::clicked, this, [] { QDesktopServices::openUrl(QUrl::fromLocalFile(pluginsFolder())); });
    auto *reload = new QPushButton(QStringLiteral("Reload"), content);
    connect(reload, &QPushButton::clicked, this, [this] { m_host.loadAll(); });
    buttons->addWidget(examples);
    buttons->addWidget(open);
    buttons->addWidget(reload);
    buttons->addStretch(1);
    actions.rows->addLayout(buttons);
    addStretch();

    // A reload changes the records many times over: the rows are rebuilt once it is done.
    m_rebuild.setSingleShot(true);
    // With an interval of 0 the timer fires when control is back in the event loop. Starting it
    // while it runs only restarts it, so a burst of signals ends in one timeout.
    m_rebuild.setInterval(0);
    connect(&m_rebuild, &QTimer::timeout, this, &PluginSettingsPage::rebuild);
    connect(&m_host, &PluginHost::pluginsChanged, &m_rebuild, qOverload<>(&QTimer::start));
    rebuild();
}

void PluginSettingsPage::rebuild()
{
    // takeAt(0) hands over the layout item, while its widget still belongs to the content widget,
    // so both are deleted here. Deleting a row takes its child controls with it. The loop ends
    // when takeAt() returns null on the empty layout.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QWidget *content = widget();
    if (m_host.plugins().isEmpty()) {
        auto *empty = SettingsForm::caption(
            QStringLiteral(
                "No plugins yet. Add the examples to try one, or put a plugin\u2019s folder in the Plugins folder."),
            content, 13);
        empty->setObjectName(QStringLiteral("pluginsEmpty"));
        m_rows->addWidget(empty);
        return;
    }
    for (const PluginHost::Plugin &p : m_host.plugins()) {
        auto *row = new QWidget(content);
        row->setObjectName(QStringLiteral("plugin:") + p.manifest.id);
        auto *column = new QVBoxLayout(row);
        column->setContentsMargins(0, 2, 0, 2);
        column->setSpacing(4);

        auto *head = new QHBoxLayout;
        head->setSpacing(6);
        auto *toggle = new QCheckBox(row);
        toggle->setObjectName(QStringLiteral("enabled"));
        // Set before the connection below is made, so filling the row doesn't call setEnabled() on
        // the host.
        toggle->setChecked(p.enabled);
        toggle->setAccessibleName(p.manifest.name);
        // The lambdas below run after this loop has ended, so they capture a copy of the id and
        // not the reference p.
        const QString id = p.manifest.id;
        connect(toggle, &QCheckBox::toggled, this, [this, id](bool on) {
            // After the click is handled: the reload rebuilds this very row.
            QMetaObject::invokeMethod(
                this, [this, id, on] { m_host.setEnabled(id, on); }, Qt::QueuedConnection);
        });
        auto *name = new QLabel(p.manifest.name, row);
        QFont medium = name->font();
        medium.setWeight(QFont::Medium);
        name->setFont(medium);
        head->addWidget(toggle);
        head->addWidget(name);
        head->addWidget(SettingsForm::caption(p.manifest.version, row));
        head->addStretch(1);
        column->addLayout(head);

        if (p.manifest.description)
            column->addWidget(SettingsForm::caption(*p.manifest.description, row));
        column->addWidget(SettingsForm::caption(permissionLine(p.manifest.permissions), row));
        // A disabled plug-in's commands are left out. Two commands titled Sort and Count give:
        // Commands: “Sort”, “Count”, and then where to find them.
        if (p.enabled && !p.commands.isEmpty()) {
            QStringList titles;
            for (const PluginHost::Command &c : p.commands)
                titles.append(QStringLiteral("\u201C") + c.title + QStringLiteral("\u201D"));
            column->addWidget(SettingsForm::caption(
                QStringLiteral("Commands: ") + titles.join(QStringLiteral(", "))
                    + QStringLiteral(
                        " (in a note\u2019s \u22EF and right-click menus, and the Plugins menu for the open "
                        "note)"),
                row));
        }
        if (p.error) {
            auto *error = SettingsForm::caption(*p.error, row);
            error->setObjectName(QStringLiteral("error"));
            error->setStyleSheet(QStringLiteral("color: #d70015;"));
            error->setTextInteractionFlags(Qt::TextSelectableByMouse);
            column->addWidget(error);
        }
        if (p.turnedOff) {
            auto *again = new QPushButton(QStringLiteral("Turn On Again"), row);
            again->setObjectName(QStringLiteral("turnOn"));
            // Queued like the switch's call, so setEnabled() starts only after the click has been
            // delivered.
            connect(again, &QPushButton::clicked, this, [this, id] {
                QMetaObject::invokeMethod(
                    this, [this, id] { m_host.setEnabled(id, true); }, Qt::QueuedConnection);
            });
            auto *line = new QHBoxLayout;
            line->addWidget(again);
            line->addStretch(1);
            column->addLayout(line);
        }
        if (!p.log.isEmpty()) {
            auto *disclose = new QToolButton(row);
            disclose->setObjectName(QStringLiteral("logToggle"));
            disclose->setText(QStringLiteral("Log"));
            disclose->setCheckable(true);
            disclose->setArrowType(Qt::RightArrow);
            disclose->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            disclose->setAutoRaise(true);
            // Shows the end of the log, at most shownLogLines (30) entries. With 45 entries it
            // starts at 45 - 30 = 15 and shows 15 to 44; with 12 the difference is -18, which
            // max() lifts to 0, so all 12 show.
            auto *log = new QLabel(p.log.mid(std::max<qsizetype>(0, p.log.size() - shownLogLines)).join('\n'), row);
            log->setObjectName(QStringLiteral("log"));
            QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            mono.setPointSizeF(11);
            log->setFont(mono);
            log->setTextInteractionFlags(Qt::TextSelectableByMouse);
            // Keeps the label from reading markup in a plug-in's output: a tag in the log shows as
            // written.
            log->setTextFormat(Qt::PlainText);
            log->setWordWrap(true);
            log->setAlignment(Qt::AlignLeading | Qt::AlignTop);
            // Each rebuild makes a new, hidden label, so a log the user had opened is closed again
            // after the plug-ins change.
            log->setVisible(false);
            connect(disclose, &QToolButton::toggled, log, [disclose, log](bool open) {
                log->setVisible(open);
                disclose->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
            });
            column->addWidget(disclose);
            column->addWidget(log);
        }
        m_rows->addWidget(row);
    }
}
