#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "reminders/ScheduleOption.h"
#include "theme/Theme.h"
#include "ui/CaretPanel.h"
#include "ui/CaretPickerView.h"

// What the schedule picker shows: the choices for the query typed after "@", and which is
// highlighted. Not reset when the picker closes, so reopening on the same query keeps the row.
class SchedulePickerModel : public QObject
{
    Q_OBJECT
public:
    QList<ScheduleOption> options;
    int index = 0;
    QString query;
    Theme theme = Theme::paper();
    std::function<void(const ScheduleOption &)> onPick = [](const ScheduleOption &) {
    };

    // After every refresh the highlight lies on a row (or 0 without rows).
    void set(const QString &newQuery, const QList<ScheduleOption> &newOptions);
    int rowCount() const { return int(options.size()); }
    void touch() { emit changed(); }

signals:
    void changed();
};

// The list drawn in the picker's panel: a row per choice, or a line saying nothing was found, and
// a hint line. A click on a row picks it.
class SchedulePickerView : public CaretPickerView
{
    Q_OBJECT
public:
    explicit SchedulePickerView(SchedulePickerModel *model, QWidget *parent);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    SchedulePickerModel *m_model;
};

class SchedulePickerController : public CaretPicker<SchedulePickerModel, SchedulePickerView>
{
public:
    static constexpr int limit = 8;

    using CaretPicker::CaretPicker;

    // The names offered as assignees when "@" stands right after the list marker.
    static void setAssigneeSource(std::function<QStringList()> source);
    static QStringList assignees();
};
