/*
 * Builds the sync tab and carries out the sync actions that the tab and the launch code share. The
 * view holds no sync state of its own: refresh() reads the service each time, and runs after a
 * click on the switch and on each change signal from the service or the store. The actions work on
 * the same service and store: a synced folder is settled first, then sync is enabled, then the
 * folder is opened, but only in place of the built-in library. The folder dialog and the launch
 * question are reached through one shared pair of replaceable functions.
 */
#include "settings/SyncSettingsView.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/Defaults.h"
#include "store/NoteStore.h"
#include "ui/HomePath.h"
#include "ui/Icons.h"
#include "ui/UiFont.h"

namespace {

// Both entries are called without a check for emptiness, so a replacement must be a callable
// function.
struct Dialogs
{
    std::function<std::optional<QString>(const QString &, QWidget *)> chooser;
    std::function<bool()> question;
};

// The pair is built on the first call and lives until the process ends. It is handed out by
// reference, so a function put in by one of the setters below is what every later call uses.
Dialogs &dialogs()
{
    static Dialogs d{
        [](const QString &start, QWidget *parent) -> std::optional<QString> {
            QFileDialog panel(parent, QStringLiteral("Sync This Folder"), start);
            panel.setFileMode(QFileDialog::Directory);
            panel.setOption(QFileDialog::ShowDirsOnly);
            panel.setLabelText(QFileDialog::Accept, QStringLiteral("Sync This Folder"));
            panel.setWindowTitle(QStringLiteral("Choose the folder of Markdown files to sync. Notes already on the "
                                                "sync server are added to it; nothing is deleted."));
            // Cancelling and accepting with nothing selected both give no value, which
            // chooseSyncedFolder takes as "leave the synced folder as it is".
            if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
                return std::nullopt;
            return panel.selectedFiles().first();
        },
        [] {
            QMessageBox box(QMessageBox::Question, QStringLiteral("Tobu"),
                            QStringLiteral("Sync your notes with the sync server?"), QMessageBox::NoButton,
                            QApplication::activeWindow());
            box.setInformativeText(QStringLiteral(
                "Your notes from Tobu on your other computers appear here, and notes written here appear there. On "
                "this computer they\u2019re Markdown files in Documents \u203a Orlamere; the notes under "
                "\u201cOn This Computer\u201d stay there and don\u2019t sync. You can change this in Settings \u203a "
                "Sync."));
            QPushButton *sync = box.addButton(QStringLiteral("Turn On Sync"), QMessageBox::AcceptRole);
            box.addButton(QStringLiteral("Not Now"), QMessageBox::RejectRole);
            box.setDefaultButton(sync);
            box.exec();
            // Only a click on the accept button counts as yes. Any other way of closing the box
            // leaves sync off.
            return box.clickedButton() == sync;
        }};
    return d;
}

// Guards every automatic opening of the synced folder: once the user has opened a folder of their
// own, sync must not replace it.
bool builtInOpen(const NoteStore &store)
{
    return store.library().kind() == NoteStore::Library::builtIn;
}

} // namespace

// Waiting changes matter only when idle: idle with 0 pending gives the checkmark, idle with 1
// gives the upward arrow, while fetching with 5 pending still gives the circling arrows. The
// return after the switch covers a value outside the enumeration.
QString SyncSettingsView::statusSymbol(SyncService::Phase phase, int pendingCount)
{
    switch (phase) {
    case SyncService::Phase::idle:
        return pendingCount < 1 ? QStringLiteral("checkmark.icloud") : QStringLiteral("icloud.and.arrow.up");
    case SyncService::Phase::fetching:
    case SyncService::Phase::sending: return QStringLiteral("arrow.triangle.2.circlepath");
    case SyncService::Phase::failed: return QStringLiteral("exclamationmark.icloud");
    }
    return QStringLiteral("checkmark.icloud");
}

SyncSettingsView::SyncSettingsView(SyncService &sync, NoteStore &store, QWidget *parent)
    : SettingsForm(parent)
    , m_sync(sync)
    , m_store(store)
{
    setObjectName(QStringLiteral("syncTab"));
    QWidget *content = widget();
    const Section first
        = addSection(QString(),
                     QStringLiteral("Notes sync through a sync server, on this computer or one shared with your "
                                    "household or team, with Tobu on your other computers. Off by default; nothing "
                                    "leaves this computer until you turn it on."));
    m_toggle = new QCheckBox(QStringLiteral("Sync with the sync server"), content);
    // Turning on goes through enableSync, as the service needs a folder first; turning off is a
    // plain switch and keeps the folder choice. The refresh afterwards puts the box back to what
    // the service reports, even if it did not follow the click.
    connect(m_toggle, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            SyncActions::enableSync(m_sync, m_store);
        else
            m_sync.setEnabled(false);
        refresh();
    });
    first.rows->addWidget(m_toggle);

    m_statusRow = new QWidget(content);
    auto *status = new QHBoxLayout(m_statusRow);
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(8);
    status->addWidget(new QLabel(QStringLiteral("Status"), m_statusRow));
    status->addStretch(1);
    m_statusIcon = new QLabel(m_statusRow);
    m_status = SettingsForm::caption(QString(), m_statusRow, 13);
    m_status->setWordWrap(false);
    m_syncNow = new QPushButton(QStringLiteral("Sync Now"), m_statusRow);
    connect(m_syncNow, &QPushButton::clicked, this, [this] { m_sync.syncNow(QStringLiteral("manual")); });
    status->addWidget(m_statusIcon);
    status->addWidget(m_status);
    status->addWidget(m_syncNow);
    first.rows->addWidget(m_statusRow);

    m_error = new QLabel(content);
    m_error->setWordWrap(true);
    m_error->setFont(uiFont(11));
    m_error->setStyleSheet(QStringLiteral("color: #d0312d;"));
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Caps a long error at three lines: with a line spacing of 14 the limit is 3 * 14 + 2 = 44
    // pixels.
    m_error->setMaximumHeight(QFontMetrics(m_error->font()).lineSpacing() * 3 + 2);
    first.rows->addWidget(m_error);
    m_notice = new QLabel(content);
    m_notice->setWordWrap(true);
    m_notice->setFont(uiFont(12));
    m_notice->setStyleSheet(QStringLiteral("color: #d9822b;"));
    first.rows->addWidget(m_notice);

    // The service supplies its own form for the server. When it gives none, the whole section is
    // left out, so no empty group shows.
    if (QWidget *server = sync.serverForm(content)) {
        const Section servers = addSection(QString());
        servers.rows->addWidget(server);
    }

    const Section second = addSection(
        QString(),
        QStringLiteral("Tobu keeps the Markdown files of this folder in step with the sync server, and other editors "
                       "keep working on them: this folder is where your synced notes are. The notes under \u201cOn "
                       "This Computer\u201d and other folders you open stay where they are and aren\u2019t synced. "
                       "Turning sync off never deletes files."));
    auto *folderRow = new QHBoxLayout;
    m_folder = new QLabel(content);
    m_folder->setTextFormat(Qt::PlainText);
    m_folder->setMinimumWidth(40);
    // With its width hint ignored, a long path can't widen the window. The label takes the room
    // the row has left, and refresh() shortens the text to fit.
    m_folder->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_change = new QPushButton(QStringLiteral("Change\u2026"), content);
    connect(m_change, &QPushButton::clicked, this, [this] { SyncActions::chooseSyncedFolder(m_sync, m_store, this); });
    folderRow->addWidget(m_folder, 1);
    folderRow->addWidget(m_change);
    SettingsForm::addLabelledRow(second.rows, QStringLiteral("Synced folder"), folderRow);
    addStretch();

    connect(&sync, &SyncService::changed, this, &SyncSettingsView::refresh);
    connect(&store, &NoteStore::libraryChanged, this, &SyncSettingsView::refresh);
    refresh();
}

void SyncSettingsView::refresh()
{
    const bool on = m_sync.isEnabled();
    {
        // setChecked emits toggled like a click does, so without the blocker showing the state
        // would itself turn sync on or off and call refresh() again.
        const QSignalBlocker quiet(m_toggle);
        m_toggle->setChecked(on);
    }
    // A build that can't sync can't be switched on; the notice says why.
    m_toggle->setEnabled(m_sync.canSync() || on);
    m_statusRow->setVisible(on);
    const SyncService::Phase phase = m_sync.phase();
    m_statusIcon->setPixmap(Icons::pixmap(statusSymbol(phase, m_sync.pendingCount()),
                                          palette().color(QPalette::PlaceholderText), 16, devicePixelRatioF()));
    m_status->setText(m_sync.statusLine());
    // A second run can't be asked for while one is fetching or sending; idle and failed both allow
    // it, so a failure can be retried by hand.
    m_syncNow->setEnabled(phase != SyncService::Phase::fetching && phase != SyncService::Phase::sending);
    const std::optional<QString> detail = m_sync.errorDetail();
    // Errors show only while sync is on. The notice below does not depend on that, because it also
    // has to explain a switch that can't be turned on.
    m_error->setVisible(on && detail.has_value());
    m_error->setText(detail.value_or(QString()));
    const std::optional<QString> notice = m_sync.notice();
    m_notice->setVisible(notice.has_value());
    m_notice->setText(notice.value_or(QString()));

    const std::optional<QString> folder = m_sync.mirroredFolder();
    if (!folder) {
        m_folder->setText(QStringLiteral("None"));
        m_folder->setStyleSheet(QStringLiteral("color: palette(placeholder-text);"));
        m_folder->setToolTip(QString());
    } else {
        const QString shown = homeAbbreviated(*folder);
        // The middle is cut, so the start of the path and the folder's own name stay readable.
        // Before the first layout the label may be very narrow, hence the floor: a width of 40 is
        // treated as 120. The tooltip keeps the full path.
        m_folder->setText(m_folder->fontMetrics().elidedText(shown, Qt::ElideMiddle, qMax(120, m_folder->width())));
        m_folder->setStyleSheet(QString());
        m_folder->setToolTip(*folder);
    }
}

namespace SyncActions {

QString defaultSyncedFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/Orlamere");
}

void setFolderChooser(std::function<std::optional<QString>(const QString &, QWidget *)> chooser)
{
    dialogs().chooser = std::move(chooser);
}

void setSyncQuestion(std::function<bool()> question)
{
    dialogs().question = std::move(question);
}

// A folder chosen earlier is kept. Otherwise the folder now open is adopted, unless the library
// says it is already synced; in that case, or with no folder open, the default folder in Documents
// is created and used.
void enableSync(SyncService &sync, NoteStore &store)
{
    if (!sync.mirroredFolder()) {
        const std::optional<QString> open = store.library().folderURL();
        if (open && !store.library().isSynced()) {
            sync.setMirroredFolder(*open);
        } else {
            const QString folder = defaultSyncedFolder();
            QDir().mkpath(folder); // a folder that can't be made is reported by the mirror and the store
            sync.setMirroredFolder(folder);
        }
    }
    // The order matters: the folder is set before sync goes on, and openMirroredFolder does
    // nothing until sync is on.
    sync.setEnabled(true);
    openMirroredFolder(sync, store);
}

void openMirroredFolder(SyncService &sync, NoteStore &store)
{
    // Needs sync on, a folder chosen and the built-in library open. If one is lacking it returns
    // quietly, so callers can use it after each change without checking first.
    const std::optional<QString> folder = sync.mirroredFolder();
    if (!sync.isEnabled() || !folder || !builtInOpen(store))
        return;
    QDir().mkpath(*folder);
    store.openFolder(*folder);
}

void chooseSyncedFolder(SyncService &sync, NoteStore &store, QWidget *parent)
{
    // The dialog starts at the synced folder, else at the folder now open, else at an empty path.
    QString start = sync.mirroredFolder().value_or(store.library().folderURL().value_or(QString()));
    const std::optional<QString> chosen = dialogs().chooser(start, parent);
    if (!chosen)
        return;
    // Choosing a folder does not turn sync on. With sync off the choice is only stored, and the
    // next call returns at once.
    sync.setMirroredFolder(*chosen);
    openMirroredFolder(sync, store);
}

void offerSyncOnce(SyncService &sync, NoteStore &store)
{
    Defaults &defaults = Defaults::standard();
    // These local checks come before the account check, so an install that was asked already, or
    // that uses sync or its own folder, asks the service nothing.
    if (!sync.canSync() || defaults.boolValue(askedKey, false) || sync.isEnabled() || !builtInOpen(store))
        return;
    sync.checkAccount([&sync, &store, &defaults](bool available) {
        // The user may have turned sync on or opened a folder while the account was checked.
        if (!available || sync.isEnabled() || !builtInOpen(store))
            return;
        // The delay runs on the service as context, so it is dropped if the service is destroyed
        // first. The asked mark is set just before the question, so any answer counts; when the
        // account is unavailable nothing is marked and a later launch can still ask.
        QTimer::singleShot(600, &sync, [&sync, &store, &defaults] {
            defaults.setBool(askedKey, true);
            if (dialogs().question())
                enableSync(sync, store);
        });
    });
}

void startSyncAtLaunch(SyncService &sync, NoteStore &store)
{
    // The service starts first. A user who already syncs then gets the folder opened, and the
    // offer after it ends early because sync is on.
    sync.start();
    openMirroredFolder(sync, store);
    offerSyncOnce(sync, store);
    // Only a GUI application reports its state; under a plain core application the cast gives null
    // and the hook is left out.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        QObject::connect(app, &QGuiApplication::applicationStateChanged, &sync, [&sync](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                sync.appDidBecomeActive();
        });
    }
}

} // namespace SyncActions
