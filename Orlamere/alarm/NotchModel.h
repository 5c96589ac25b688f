#pragma once

#include <QList>
#include <QObject>
#include <QRect>
#include <QSize>
#include <optional>

#include "reminders/DueReminder.h"

class QScreen;

// Where the alarm panel goes on the chosen screen. Linux screens have no camera notch; tests
// inject one to check the notched shapes.
struct NotchGeometry
{
    bool hasNotch = false;
    double notchWidth = 0;
    double notchHeight = 0;
    QRect windowFrame;

    static constexpr int panelWidth = 470;
    static constexpr int panelHeight = 320;
    static constexpr int gapBelowBar = 6;

    // Hangs the panel from the top centre of the screen: flush with the top beside a notch, else
    // just below the desktop's top bar.
    static NotchGeometry measure(const QScreen &screen, const std::optional<QSize> &notch = std::nullopt);

    friend bool operator==(const NotchGeometry &, const NotchGeometry &) = default;
};

// What the alarm panel shows: the due reminders, how far the black shape is open, whether the
// alarm rings and whether the pointer is over it. Written by the controller and the view's hover.
class NotchModel : public QObject
{
    Q_OBJECT
public:
    enum class State { hidden, compact, expanded };

    using QObject::QObject;

    const QList<DueReminder> &items() const { return m_items; }
    void setItems(const QList<DueReminder> &items);
    State state() const { return m_state; }
    void setState(State state);
    bool ringing() const { return m_ringing; }
    void setRinging(bool ringing);
    bool hovering() const { return m_hovering; }
    void setHovering(bool hovering);

    // Not announced: it changes only together with the state.
    NotchGeometry geometry;

signals:
    void itemsChanged();
    void stateChanged(NotchModel::State state);
    void ringingChanged(bool ringing);
    void hoveringChanged(bool hovering);

private:
    QList<DueReminder> m_items;
    State m_state = State::hidden;
    bool m_ringing = false;
    bool m_hovering = false;
};
