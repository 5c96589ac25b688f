/*
 * Builds the settings page for editing, reminders and the language model server. Its switches and
 * choices come from two static tables and are tied to their keys through SettingsBinding, while
 * the server address is stored by hand when editing ends or a test begins. Sounds are played
 * through hooks that the rest of the program installs, so the page itself knows nothing about
 * playback. A connection test is asynchronous: it ends with the model's signal or a time limit,
 * whichever comes first, and writes its finding under the address.
 */
#include "settings/EditorTab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>

#include "base/SyncService.h"
#include "platform/Defaults.h"
#include "platform/LanguageModel.h"
#include "settings/SettingsBinding.h"
#include "theme/Prefs.h"
#include "ui/Icons.h"

namespace {

// Either function may be empty, so callers test it before the call.
struct SoundHooks
{
    std::function<void(const QString &)> preview;
    std::function<void()> soundChanged;
};

// One set of hooks serves the whole program. As a local static it is built on first use, so it
// doesn't depend on the order in which globals are initialised.
SoundHooks &soundHooks()
{
    static SoundHooks hooks;
    return hooks;
}

const QString swipeKey = QStringLiteral("swipeToToggle");
// How much longer than the model's own check a test waits before it says there was no answer.
constexpr int testSlackMs = 2000;
const QString defaultSound = PrefDefault::alarmSound;

// Lets only listed ids through; an empty or unknown one, such as a stored id no longer in
// sounds(), becomes the default.
QString soundOrDefault(const QString &id)
{
    for (const EditorTab::Sound &sound : EditorTab::sounds()) {
        if (sound.id == id)
            return id;
    }
    return defaultSound;
}

} // namespace

// Replaces both hooks at once. Call it before a tab is built: the constructor reads the preview
// hook once to decide whether Play is enabled.
void EditorTab::setSoundHooks(std::function<void(const QString &)> preview, std::function<void()> soundChanged)
{
    soundHooks() = {std::move(preview), std::move(soundChanged)};
}

// The order here is the order on the page. Each key is both the setting's name and the checkbox's
// object name, by which toggle() finds it.
const QList<EditorTab::Toggle> &EditorTab::toggles()
{
    static const QList<Toggle> list = {
        {Prefs::hideMarkup, QStringLiteral("Hide Markdown on lines you're not editing")},
        {Prefs::spellcheck, QStringLiteral("Check spelling while typing")},
        {Prefs::wordCount, QStringLiteral("Show word count")},
        {Prefs::completionSound, QStringLiteral("Play a sound when completing a to-do")},
        {Prefs::fileNames, QStringLiteral("Show file names in folders (instead of note titles)")},
        {swipeKey, QStringLiteral("Swipe with two fingers to show or hide the sidebar and list")},
    };
    return list;
}

// Sounds of one group must stay next to each other: the constructor starts a new heading whenever
// the group differs from the one before, so a split group would get two.
const QList<EditorTab::Sound> &EditorTab::sounds()
{
    static const QList<Sound> list = {
        {QStringLiteral("Classic"), QStringLiteral("chime"), QStringLiteral("Chime")},
        {QStringLiteral("Classic"), QStringLiteral("beeps"), QStringLiteral("Beeps")},
        {QStringLiteral("Classic"), QStringLiteral("system"), QStringLiteral("System Sound")},
        {QStringLiteral("Classic · Calm"), QStringLiteral("morning"), QStringLiteral("Morning")},
        {QStringLiteral("Classic · Calm"), QStringLiteral("softbell"), QStringLiteral("Soft Bell")},
        {QStringLiteral("Sci-Fi"), QStringLiteral("starship"), QStringLiteral("Red Alert")},
        {QStringLiteral("Sci-Fi"), QStringLiteral("transmission"), QStringLiteral("Transmission")},
        {QStringLiteral("Sci-Fi"), QStringLiteral("hyperdrive"), QStringLiteral("Hyperdrive")},
        {QStringLiteral("Sci-Fi · Calm"), QStringLiteral("orbit"), QStringLiteral("Orbit")},
        {QStringLiteral("Sci-Fi · Calm"), QStringLiteral("nebula"), QStringLiteral("Nebula")},
        {QStringLiteral("Fantasy"), QStringLiteral("harp"), QStringLiteral("Harp")},
        {QStringLiteral("Fantasy"), QStringLiteral("fairy"), QStringLiteral("Fairy Dust")},
        {QStringLiteral("Fantasy"), QStringLiteral("horn"), QStringLiteral("Horn Call")},
        {QStringLiteral("Fantasy · Calm"), QStringLiteral("musicbox"), QStringLiteral("Music Box")},
        {QStringLiteral("Fantasy · Calm"), QStringLiteral("windchimes"), QStringLiteral("Wind Chimes")},
    };
    return list;
}

EditorTab::EditorTab(QWidget *parent) : SettingsForm(parent)
{
    setObjectName(QStringLiteral("editorTab"));
    QWidget *content = widget();

    const Section editor = addSection(
        QString(),
        QStringLiteral("With markup hidden, symbols like ** and # only appear on the line with the cursor."));
    for (const Toggle &t : toggles()) {
        auto *box = new QCheckBox(t.title, content);
        box->setObjectName(t.key);
        // These switches count as on until the user has stored something else.
        SettingsBinding::toggle(box, t.key, true);
        m_toggles.append(box);
        // m_linkStyle is created only when this entry comes up, so dropping the swipe switch from
        // toggles() would also drop the link style row.
        if (t.key == swipeKey) {
            // The link style sits between the file-name switch and the swipe switch.
            m_linkStyle = new QComboBox(content);
            m_linkStyle->addItem(QStringLiteral("Markdown with relative path — [Title](../File.md)"),
                                 QStringLiteral("markdown"));
            m_linkStyle->addItem(QStringLiteral("Wiki link — [[Title]]"), QStringLiteral("wiki"));
            SettingsBinding::choice(m_linkStyle, Prefs::linkStyle, PrefDefault::linkStyle);
            SettingsForm::addLabelledRow(editor.rows, QStringLiteral("Links to notes in folders"), m_linkStyle);
        }
        editor.rows->addWidget(box);
    }

    // The sound is a synced setting: said only where there is a sync server to carry it, which may
    // be set up while this tab is open.
    const Section reminders = addSection(QStringLiteral("Reminders"));
    const auto sayWhereTheSoundGoes = [footer = reminders.footer] {
        footer->setText(
            (SyncService::shared().canSync() ? QStringLiteral("The sound syncs to your other devices. ") : QString())
            + QStringLiteral("At the top of the screen a reminder rings until you tick it, snooze it or close it."));
        footer->setVisible(true);
    };
    sayWhereTheSoundGoes();
    // The label is the connection's context, so the connection ends with it and the captured
    // pointer is never used after that.
    connect(&SyncService::shared(), &SyncService::changed, reminders.footer, sayWhereTheSoundGoes);
    m_sound = new QComboBox(content);
    // A combo box uses a QStandardItemModel unless given another model. The cast relies on that,
    // and its result is used unchecked below.
    auto *model = qobject_cast<QStandardItemModel *>(m_sound->model());
    QString group;
    for (const Sound &sound : sounds()) {
        // The group starts empty, so the first sound opens a heading, without a separator as the
        // box has no rows yet. "Classic" takes row 0, its three sounds rows 1 to 3, a separator
        // row 4 and "Classic · Calm" row 5. Row numbers therefore don't match positions in
        // sounds(), and a sound is known by its item data.
        if (sound.group != group) {
            group = sound.group;
            if (m_sound->count() > 0)
                m_sound->insertSeparator(m_sound->count());
            m_sound->addItem(group);
            // Group titles head their sounds and can't be chosen.
            model->item(m_sound->count() - 1)->setEnabled(false);
        }
        m_sound->addItem(QStringLiteral("  ") + sound.title, sound.id);
    }
    SettingsBinding::choice(m_sound, Prefs::alarmSound, PrefDefault::alarmSound);
    // Unlike currentIndexChanged, activated comes only from the user's own choice, so a setting
    // changed elsewhere plays nothing, while choosing the same sound again does. The id is read
    // from the chosen row and doesn't wait for the setting to be written.
    connect(m_sound, &QComboBox::activated, this, [this](int index) {
        const QString id = soundOrDefault(m_sound->itemData(index).toString());
        if (soundHooks().preview)
            soundHooks().preview(id);
        if (soundHooks().soundChanged)
            soundHooks().soundChanged();
    });
    m_play = new QPushButton(Icons::icon(QStringLiteral("play.circle"), palette().color(QPalette::ButtonText)),
                             QStringLiteral("Play"), content);
    m_play->setObjectName(QStringLiteral("play"));
    m_play->setEnabled(bool(soundHooks().preview));
    connect(m_play, &QPushButton::clicked, this, [] {
        // Plays the stored sound. The hook is tested again because it may have been replaced since
        // the button was enabled.
        if (soundHooks().preview)
            soundHooks().preview(soundOrDefault(Defaults::standard().stringValue(Prefs::alarmSound, defaultSound)));
    });
    auto *soundRow = new QHBoxLayout;
    soundRow->addWidget(m_sound, 1);
    soundRow->addWidget(m_play);
    SettingsForm::addLabelledRow(reminders.rows, QStringLiteral("Sound"), soundRow);
    m_panel = new QCheckBox(QStringLiteral("Show reminders at the top of the screen"), content);
    m_panel->setObjectName(Prefs::alarmNotch);
    SettingsBinding::toggle(m_panel, Prefs::alarmNotch, PrefDefault::alarmNotch);
    reminders.rows->addWidget(m_panel);
    addModelServerSection();
    addStretch();
}

void EditorTab::addModelServerSection()
{
    const Section model = addSection(
        QStringLiteral("Language Model"),
        QStringLiteral("Recipes are read and groceries sorted by a model when a model server with the "
                       "OpenAI-compatible API runs on this computer; without one they use their own reading. "
                       "Only an address on this computer is used, so nothing leaves it."));
    QWidget *content = widget();
    m_modelServer = new QLineEdit(content);
    m_modelServer->setObjectName(LanguageModel::serverKey);
    m_modelServer->setPlaceholderText(QStringLiteral("http://127.0.0.1:8080"));
    m_modelServer->setClearButtonEnabled(true);
    m_modelServer->setText(Defaults::standard().stringValue(LanguageModel::serverKey));
    // Stores on Return or when the field loses focus, not at each key, so half an address isn't
    // written while it is typed.
    connect(m_modelServer, &QLineEdit::editingFinished, this, &EditorTab::storeModelServer);
    // Takes over an address stored elsewhere, but not while the user is in the field. Comparing
    // trimmed text keeps the tab's own write from resetting the field over surrounding spaces.
    // setText() doesn't emit editingFinished, so this can't loop.
    connect(&Defaults::standard(), &Defaults::changed, m_modelServer, [this](const QString &key) {
        const QString stored = Defaults::standard().stringValue(LanguageModel::serverKey);
        if (key == LanguageModel::serverKey && !m_modelServer->hasFocus() && m_modelServer->text().trimmed() != stored)
            m_modelServer->setText(stored);
    });
    m_testServer = new QPushButton(QStringLiteral("Test Connection"), content);
    m_testServer->setObjectName(QStringLiteral("testConnection"));
    connect(m_testServer, &QPushButton::clicked, this, &EditorTab::testModelServer);
    auto *row = new QHBoxLayout;
    row->addWidget(m_modelServer, 1);
    row->addWidget(m_testServer);
    SettingsForm::addLabelledRow(model.rows, QStringLiteral("Model server"), row);
    m_serverFinding = SettingsForm::caption(QString(), content);
    m_serverFinding->setObjectName(QStringLiteral("finding"));
    m_serverFinding->setWordWrap(true);
    // Lets the user copy the address or message out of the finding.
    m_serverFinding->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_serverFinding->hide();
    model.rows->addWidget(m_serverFinding);
}

void EditorTab::storeModelServer()
{
    const QString typed = m_modelServer->text().trimmed();
    Defaults &defaults = Defaults::standard();
    if (typed == defaults.stringValue(LanguageModel::serverKey))
        return;
    // An emptied field removes the key instead of storing an empty string.
    if (typed.isEmpty())
        defaults.remove(LanguageModel::serverKey);
    else
        defaults.setString(LanguageModel::serverKey, typed);
}

void EditorTab::testModelServer()
{
    // LanguageModel::server() takes no address, so the typed one must be stored first, even if the
    // field hasn't reported the end of editing.
    storeModelServer();
    // Numbers the tests, so that an answer belonging to an earlier one can be recognised and
    // dropped.
    const int test = ++m_tests;
    const auto say = [this](const QString &text) {
        m_serverFinding->setText(text);
        m_serverFinding->show();
    };
    const QString typed = m_modelServer->text().trimmed();
    if (typed.isEmpty()) {
        say(QStringLiteral("No server is named: recipes and groceries use their own reading."));
        return;
    }
    const std::optional<QUrl> server = LanguageModel::server();
    if (!server) {
        say(QStringLiteral("\u201C") + typed
            + QStringLiteral("\u201D isn\u2019t an http or https address on this computer (such as "
                             "http://127.0.0.1:8080): only a server here is asked."));
        return;
    }
    // Taken once, so the later messages name the address that was asked even if the field has been
    // edited meanwhile.
    const QString shown = server->toString();
    say(QStringLiteral("Asking ") + shown + QStringLiteral("\u2026"));
    m_testServer->setEnabled(false);
    LanguageModel &model = LanguageModel::shared();
    // Comes before the connection below, so a signal sent during the reset isn't taken for this
    // test's answer.
    model.resetAvailability();
    // One answer per test: the check's, or the time limit's when it never comes.
    auto answered = std::make_shared<QMetaObject::Connection>();
    auto *limit = new QTimer(this);
    limit->setSingleShot(true);
    // Both endings go through here, and each retires the other: disconnecting stops a late answer
    // from overwriting the time limit's message, and an answer disposes of the timer. The
    // connection sits behind a shared pointer because this lambda is copied before connect() has
    // returned the handle. The timer is deleted later because this may be running inside its own
    // timeout.
    const auto finish = [this, test, answered, limit, say](const QString &text) {
        QObject::disconnect(*answered);
        limit->deleteLater();
        if (test != m_tests)
            return;
        m_testServer->setEnabled(true);
        say(text);
    };
    *answered = connect(&model, &LanguageModel::availabilityChanged, this, [finish, shown, &model](bool ok) {
        // False means nothing answered. A server that answers without naming a model still counts
        // as reachable and only gets a different message.
        if (!ok)
            finish(QStringLiteral("No model server answered at ") + shown
                   + QStringLiteral(": is it running, and does it serve the OpenAI-compatible API (/v1/models)?"));
        else if (model.modelName().isEmpty())
            finish(shown + QStringLiteral(" answers but lists no model; recipes and groceries will ask it."));
        else
            finish(shown + QStringLiteral(" answers with the model \u201C") + model.modelName()
                   + QStringLiteral("\u201D; recipes and groceries will ask it."));
    });
    connect(limit, &QTimer::timeout, this, [finish, shown] {
        // Whole seconds by integer division: a probe time of 3000 ms would give (3000 + 2000) /
        // 1000 = 5.
        finish(QStringLiteral("No answer from ") + shown
               + QStringLiteral(" within %1 seconds.").arg((LanguageModel::probeTimeoutMs + testSlackMs) / 1000));
    });
    // The timer runs and the signal is connected before the check starts, so even an answer given
    // at once is caught.
    limit->start(LanguageModel::probeTimeoutMs + testSlackMs);
    (void)model.isAvailable(); // starts the check
}

// Searches only the switches built from toggles(). Other keys, including that of the reminder
// panel's checkbox, give null.
QCheckBox *EditorTab::toggle(const QString &key) const
{
    for (QCheckBox *box : m_toggles) {
        if (box->objectName() == key)
            return box;
    }
    return nullptr;
}
