#pragma once

#include <QDateTime>
#include <QDialog>
#include <functional>

#include "notes/Recurrence.h"

class QCalendarWidget;
class QTimeEdit;
class RepeatFields;

// The small modal sheets a row menu opens over the to-do pane: a date (with a time for a
// reminder) or a repeat rule. A sheet edits its own copy and hands it back on Set; it writes
// nothing and never closes itself: the pane writes and closes it.
class DatePickSheet : public QDialog
{
    Q_OBJECT
public:
    enum class Kind { when, remind, due };
    static constexpr int sheetWidth = 320;

    DatePickSheet(Kind kind, const QDateTime &date, QWidget *parent);

    Kind kind() const { return m_kind; }
    // The day picked, at the time picked for a reminder, else at the start of the day.
    QDateTime date() const;
    void setDate(const QDateTime &date);
    QCalendarWidget *calendar() const { return m_calendar; }
    QTimeEdit *timeField() const { return m_time; }

signals:
    void done(const QDateTime &date);
    void cancelled();

protected:
    void reject() override; // Escape and the window's close
    void accept() override { }
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Kind m_kind;
    QCalendarWidget *m_calendar;
    QTimeEdit *m_time = nullptr;
};

class RepeatPickSheet : public QDialog
{
    Q_OBJECT
public:
    RepeatPickSheet(const Recurrence &rule, const QColor &accent, QWidget *parent);

    RepeatFields *fields() const { return m_fields; }
    Recurrence rule() const;

signals:
    void done(const Recurrence &rule);
    void cancelled();

protected:
    void reject() override;
    void accept() override { }

private:
    RepeatFields *m_fields;
};
