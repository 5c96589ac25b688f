#include "todopane/TodoSheets.h"

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/Calendar.h"
#include "reminders/views/RepeatFields.h"
#include "ui/Icons.h"
#include "ui/UiFont.h"

namespace {

QVBoxLayout *sheetLayout(QDialog *sheet, const QString &title)
{
    sheet->setModal(true);
    sheet->setWindowTitle(title);
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);
    auto *heading = new QLabel(title, sheet);
    heading->setFont(uiFont(13, QFont::Bold));
    layout->addWidget(heading);
    return layout;
}

// Cancel on Escape, Set as the default button on Return, at the trailing edge.
void addButtons(QDialog *sheet, QVBoxLayout *layout, const std::function<void()> &set,
                const std::function<void()> &cancel)
{
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *cancelButton = new QPushButton(QObject::tr("Cancel"), sheet);
    auto *setButton = new QPushButton(QObject::tr("Set"), sheet);
    cancelButton->setAutoDefault(false);
    setButton->setDefault(true);
    QObject::connect(cancelButton, &QPushButton::clicked, sheet, cancel);
    QObject::connect(setButton, &QPushButton::clicked, sheet, set);
    row->addWidget(cancelButton);
    row->addWidget(setButton);
    layout->addLayout(row);
}

// The sheets keep their width whatever they hold; the height follows the content.
void fitToWidth(QDialog *sheet)
{
    sheet->setFixedWidth(DatePickSheet::sheetWidth);
    sheet->setFixedHeight(sheet->layout()->heightForWidth(DatePickSheet::sheetWidth) > 0
                              ? sheet->layout()->heightForWidth(DatePickSheet::sheetWidth)
                              : sheet->sizeHint().height());
}

} // namespace

DatePickSheet::DatePickSheet(Kind kind, const QDateTime &date, QWidget *parent) : QDialog(parent), m_kind(kind)
{
    const QString title = kind == Kind::when ? tr("When") : kind == Kind::remind ? tr("Remind Me") : tr("Deadline");
    QVBoxLayout *layout = sheetLayout(this, title);
    m_calendar = new QCalendarWidget(this);
    m_calendar->setGridVisible(false);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setFirstDayOfWeek(Qt::Monday);
    layout->addWidget(m_calendar);
    // The month grid takes Return for itself; here Return sets, as everywhere else in the sheet.
    if (auto *grid = m_calendar->findChild<QAbstractItemView *>())
        grid->installEventFilter(this);
    // Only a reminder has a time of day.
    if (kind == Kind::remind) {
        m_time = new QTimeEdit(this);
        m_time->setDisplayFormat(QStringLiteral("HH:mm"));
        m_time->setAccessibleName(QStringLiteral("Time"));
        layout->addWidget(m_time);
        // A time field takes typed digits only into a selected part: a click selects the hours or
        // the minutes under it, so that typing replaces them, as the arrow keys step them.
        if (auto *edit = m_time->findChild<QLineEdit *>())
            edit->installEventFilter(this);
    }
    setDate(date);
    addButtons(
        this, layout, [this] { emit done(this->date()); }, [this] { emit cancelled(); });
    fitToWidth(this);
}

bool DatePickSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (m_time && event->type() == QEvent::MouseButtonRelease && watched->parent() == m_time) {
        // After the field has placed the caret where the click was.
        auto *edit = static_cast<QLineEdit *>(watched);
        QTimer::singleShot(0, m_time, [time = m_time, edit] {
            if (!edit->hasSelectedText())
                time->setSelectedSection(time->currentSection());
        });
        return QDialog::eventFilter(watched, event);
    }
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            emit done(date());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void DatePickSheet::setDate(const QDateTime &date)
{
    m_calendar->setSelectedDate(Calendar::localDate(date));
    if (m_time)
        m_time->setTime(Calendar::localTime(date));
}

QDateTime DatePickSheet::date() const
{
    const QDate day = m_calendar->selectedDate();
    if (!m_time)
        return Calendar::startOfDay(day);
    const QTime t = m_time->time();
    return Calendar::dateTime(day, QTime(t.hour(), t.minute()));
}

void DatePickSheet::reject()
{
    emit cancelled();
}

RepeatPickSheet::RepeatPickSheet(const Recurrence &rule, const QColor &accent, QWidget *parent) : QDialog(parent)
{
    QVBoxLayout *layout = sheetLayout(this, tr("Repeat"));
    m_fields = new RepeatFields(rule, accent,
                                Icons::icon(QStringLiteral("repeat"), palette().color(QPalette::WindowText)), this);
    layout->addWidget(m_fields);
    addButtons(
        this, layout, [this] { emit done(m_fields->rule()); }, [this] { emit cancelled(); });
    // The weekday row comes and goes with the rule.
    connect(m_fields, &RepeatFields::ruleChanged, this, [this] { fitToWidth(this); });
    fitToWidth(this);
}

Recurrence RepeatPickSheet::rule() const
{
    return m_fields->rule();
}

void RepeatPickSheet::reject()
{
    emit cancelled();
}
