#include "ReminderAlertSettingsView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyle>
#include <QVBoxLayout>

ReminderAlertSettingsView::ReminderAlertSettingsView(ReminderAlertSettings settings, QWidget *parent)
    : QGroupBox(ReminderAlertSettings::header, parent)
    , m_settings(std::move(settings))
{
    m_sound = new QComboBox(this);
    auto *model = qobject_cast<QStandardItemModel *>(m_sound->model());
    for (const ReminderAlertSettings::Group &group : ReminderAlertSettings::soundGroups()) {
        // A heading row that can't be chosen, then the group's sounds.
        m_sound->addItem(group.title);
        QStandardItem *heading = model->item(m_sound->count() - 1);
        heading->setFlags(heading->flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsEnabled));
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
        for (AlarmSound s : group.sounds)
            m_sound->addItem(QStringLiteral("    ") + s.title(), s.id());
    }
    // A stored value that names no sound selects nothing.
    m_sound->setCurrentIndex(m_sound->findData(m_settings.soundRaw()));
    connect(m_sound, &QComboBox::activated, this, [this](int index) {
        const QString id = m_sound->itemData(index).toString();
        if (!id.isEmpty())
            m_settings.chooseSound(id);
    });

    m_play = new QPushButton(style()->standardIcon(QStyle::SP_MediaPlay), ReminderAlertSettings::playLabel, this);
    connect(m_play, &QPushButton::clicked, this, [this] { m_settings.play(); });

    m_panel = new QCheckBox(ReminderAlertSettings::panelLabel, this);
    m_panel->setChecked(m_settings.showsPanel());
    connect(m_panel, &QCheckBox::clicked, this, [this](bool on) { m_settings.setShowsPanel(on); });

    auto *form = new QFormLayout;
    form->addRow(ReminderAlertSettings::soundLabel, m_sound);
    form->addRow(QString(), m_play);
    form->addRow(QString(), m_panel);
    auto *footer = new QLabel(ReminderAlertSettings::footer, this);
    footer->setWordWrap(true);
    footer->setForegroundRole(QPalette::PlaceholderText);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(footer);
}
