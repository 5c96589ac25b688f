#pragma once

#include <QList>
#include <QUuid>
#include <functional>
#include <optional>

#include "notes/SidebarItem.h"

// Where the user has been: a sidebar entry with the note selected in it.
struct Place
{
    SidebarItem list;
    std::optional<QUuid> note;

    bool operator==(const Place &other) const { return list == other.list && note == other.note; }
};

// The back and forward history of places. Only visits grow it, and they keep at most `limit`
// places behind; moving back and forth shifts places between the two lists.
class PlaceHistory
{
public:
    static constexpr int limit = 200;
    using Usable = std::function<bool(const Place &)>;

    void visit(const Place &place);
    // The place moved to, or none; places the predicate rejects on the way are dropped for good.
    std::optional<Place> goBack(const Usable &usable);
    std::optional<Place> goForward(const Usable &usable);

    const QList<Place> &back() const { return m_back; }
    const QList<Place> &forward() const { return m_forward; }
    const std::optional<Place> &current() const { return m_current; }

private:
    static std::optional<Place> move(QList<Place> &from, QList<Place> &to, std::optional<Place> &current,
                                     const Usable &usable);

    QList<Place> m_back; // oldest first
    QList<Place> m_forward; // the next step forward last
    std::optional<Place> m_current;
};
