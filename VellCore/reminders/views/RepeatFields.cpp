#include "reminders/views/RepeatFields.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Monday first, as weekdays are shown; the numbers are the calendar's (Sunday = 1).
const std::pair<const char *, int> dayLetters[]
    = {{"M", 2}, {"T", 3}, {"W", 4}, {"T", 5}, {"F", 6}, {"S", 7}, {"S", 1}};

// A round day button: a white letter on the accent when chosen, else a faint disc.
class DayButton : public QAbstractButton
{
public:
    DayButton(const QString &letter, const QColor &accent, QWidget *parent) : QAbstractButton(parent), m_accent(accent)
    {
        setText(letter);
        setCheckable(true);
        setFixedSize(30, 30);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        QColor disc = palette().color(QPalette::WindowText);
        disc.setAlphaF(0.15);
        p.setBrush(isChecked() ? m_accent : disc);
        p.drawEllipse(rect());
        QFont f = font();
        f.setPixelSize(13);
        f.setWeight(QFont::DemiBold);
        p.setFont(f);
        p.setPen(isChecked() ? QColor(Qt::white) : palette().color(QPalette::WindowText));
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    QColor m_accent;
};

} // namespace

RepeatFields::RepeatFields(const Recurrence &rule, const QColor &accent, const QIcon &summarySymbol, QWidget *parent)
    : QWidget(parent)
    , m_rule(rule)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    auto *segments = new QWidget(this);
    auto *segmentLayout = new QHBoxLayout(segments);
    segmentLayout->setContentsMargins(0, 0, 0, 0);
    segmentLayout->setSpacing(0);
    m_units = new QButtonGroup(this);
    m_units->setExclusive(true);
    const char *titles[] = {"Daily", "Weekly", "Monthly", "Yearly"};
    const QList<Recurrence::Unit> units = Recurrence::allUnits();
    for (int i = 0; i < units.size(); ++i) {
        auto *b = new QPushButton(tr(titles[i]), segments);
        b->setCheckable(true);
        b->setFocusPolicy(Qt::NoFocus);
        m_units->addButton(b, i);
        segmentLayout->addWidget(b);
    }
    connect(m_units, &QButtonGroup::idClicked, this, [this, units](int i) {
        // A change of frequency clears the weekdays.
        write(Recurrence(units[i], qMax<qint64>(1, m_rule.interval)));
    });
    layout->addWidget(segments);

    auto *intervalRow = new QWidget(this);
    auto *intervalLayout = new QHBoxLayout(intervalRow);
    intervalLayout->setContentsMargins(0, 0, 0, 0);
    m_intervalLabel = new QLabel(intervalRow);
    m_interval = new QSpinBox(intervalRow);
    m_interval->setRange(1, maxInterval);
    m_interval->setAccessibleName(QStringLiteral("Interval"));
    intervalLayout->addWidget(m_intervalLabel);
    intervalLayout->addStretch(1);
    intervalLayout->addWidget(m_interval);
    connect(m_interval, &QSpinBox::valueChanged, this, [this](int n) {
        if (m_refreshing)
            return;
        // Weekdays belong only to a rule of every one week.
        const qint64 every = qMax(1, n);
        const bool keepDays = every == 1 && m_rule.unit == Recurrence::Unit::week;
        write(Recurrence(m_rule.unit, every, keepDays ? m_rule.weekdays : QSet<qint64>()));
    });
    layout->addWidget(intervalRow);

    m_weekdayRow = new QWidget(this);
    auto *dayLayout = new QHBoxLayout(m_weekdayRow);
    dayLayout->setContentsMargins(0, 0, 0, 0);
    dayLayout->setSpacing(6);
    for (const auto &[letter, number] : dayLetters) {
        auto *b = new DayButton(QString::fromLatin1(letter), accent, m_weekdayRow);
        const int day = number;
        connect(b, &QAbstractButton::clicked, this, [this, day] {
            QSet<qint64> days = m_rule.weekdays;
            if (days.contains(day))
                days.remove(day);
            else
                days.insert(day);
            write(Recurrence(Recurrence::Unit::week, 1, days));
        });
        m_days << b;
        dayLayout->addWidget(b);
    }
    dayLayout->addStretch(1);
    layout->addWidget(m_weekdayRow);

    auto *summaryRow = new QWidget(this);
    auto *summaryLayout = new QHBoxLayout(summaryRow);
    summaryLayout->setContentsMargins(0, 0, 0, 0);
    summaryLayout->setSpacing(5);
    m_summaryIcon = new QLabel(summaryRow);
    if (!summarySymbol.isNull())
        m_summaryIcon->setPixmap(summarySymbol.pixmap(13, 13));
    else
        m_summaryIcon->hide();
    m_summary = new QLabel(summaryRow);
    QPalette muted = m_summary->palette();
    QColor secondary = muted.color(QPalette::WindowText);
    secondary.setAlphaF(0.6);
    muted.setColor(QPalette::WindowText, secondary);
    m_summary->setPalette(muted);
    summaryLayout->addWidget(m_summaryIcon);
    summaryLayout->addWidget(m_summary, 1);
    layout->addWidget(summaryRow);

    refresh();
}

void RepeatFields::setRule(const Recurrence &rule)
{
    m_rule = rule;
    refresh();
}

void RepeatFields::write(const Recurrence &rule)
{
    m_rule = rule;
    refresh();
    emit ruleChanged(m_rule);
}

QString RepeatFields::intervalText(const Recurrence &rule)
{
    if (rule.interval == 1)
        return tr("Every %1").arg(Recurrence::rawValue(rule.unit));
    return tr("Every %1 %2s").arg(rule.interval).arg(Recurrence::rawValue(rule.unit));
}

void RepeatFields::refresh()
{
    m_refreshing = true;
    m_units->button(int(Recurrence::allUnits().indexOf(m_rule.unit)))->setChecked(true);
    m_interval->setValue(int(qBound<qint64>(1, m_rule.interval, qint64(maxInterval))));
    m_intervalLabel->setText(intervalText(m_rule));
    m_weekdayRow->setVisible(m_rule.unit == Recurrence::Unit::week && m_rule.interval == 1);
    for (int i = 0; i < m_days.size(); ++i)
        m_days[i]->setChecked(m_rule.weekdays.contains(dayLetters[i].second));
    m_summary->setText(m_rule.label());
    m_refreshing = false;
}

QList<QAbstractButton *> RepeatFields::frequencyButtons() const
{
    return m_units->buttons();
}

QList<QAbstractButton *> RepeatFields::weekdayButtons() const
{
    return m_days;
}

QString RepeatFields::intervalLabel() const
{
    return m_intervalLabel->text();
}

QString RepeatFields::summary() const
{
    return m_summary->text();
}
