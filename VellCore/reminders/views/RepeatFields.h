#pragma once

#include <QColor>
#include <QIcon>
#include <QWidget>

#include "notes/Recurrence.h"

class QButtonGroup;
class QLabel;
class QSpinBox;
class QAbstractButton;

// The form in which a repeat rule is built: frequency, interval, the weekdays of a plain weekly
// rule and a one-line summary. Every control writes a whole new rule, announced by ruleChanged, so
// whoever holds the rule always sees one consistent value.
class RepeatFields : public QWidget
{
    Q_OBJECT
public:
    static constexpr int maxInterval = 99;

    // `summarySymbol` is drawn before the summary; the core has no icon set of its own.
    RepeatFields(const Recurrence &rule, const QColor &accent, const QIcon &summarySymbol = {},
                 QWidget *parent = nullptr);

    const Recurrence &rule() const { return m_rule; }
    void setRule(const Recurrence &rule);

    // The controls, for the window's tests: frequency segments in unit order, the interval, the
    // weekday buttons Monday first.
    QList<QAbstractButton *> frequencyButtons() const;
    QSpinBox *intervalField() const { return m_interval; }
    QList<QAbstractButton *> weekdayButtons() const;
    QString intervalLabel() const;
    QString summary() const;

    static QString intervalText(const Recurrence &rule);

signals:
    void ruleChanged(const Recurrence &rule);

private:
    void write(const Recurrence &rule);
    void refresh();

    Recurrence m_rule;
    QButtonGroup *m_units;
    QSpinBox *m_interval;
    QLabel *m_intervalLabel;
    QWidget *m_weekdayRow;
    QList<QAbstractButton *> m_days;
    QLabel *m_summaryIcon;
    QLabel *m_summary;
    bool m_refreshing = false;
};
