#include "settings/EditorTab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "platform/Defaults.h"
#include "settings/SettingsBinding.h"
#include "settings/SyncService.h"
#include "theme/Prefs.h"
#include "ui/Icons.h"

namespace {

struct SoundHooks
{
    std::function<void(const QString &)> preview;
    std::function<void()> soundChanged;
};

SoundHooks &soundHooks()
{
    static SoundHooks hooks;
    return hooks;
}

const QString swipeKey = QStringLiteral("swipeToToggle");
const QString defaultSound = PrefDefault::alarmSound;

QString soundOrDefault(const QString &id)
{
    for (const EditorTab::Sound &sound : EditorTab::sounds()) {
        if (sound.id == id)
            return id;
    }
    return defaultSound;
}

} // namespace

void EditorTab::setSoundHooks(std::function<void(const QString &)> preview, std::function<void()> soundChanged)
{
    soundHooks() = {std::move(preview), std::move(soundChanged)};
}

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
        SettingsBinding::toggle(box, t.key, true);
        m_toggles.append(box);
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
    connect(&SyncService::shared(), &SyncService::changed, reminders.footer, sayWhereTheSoundGoes);
    m_sound = new QComboBox(content);
    auto *model = qobject_cast<QStandardItemModel *>(m_sound->model());
    QString group;
    for (const Sound &sound : sounds()) {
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
    addStretch();
}

QCheckBox *EditorTab::toggle(const QString &key) const
{
    for (QCheckBox *box : m_toggles) {
        if (box->objectName() == key)
            return box;
    }
    return nullptr;
}
