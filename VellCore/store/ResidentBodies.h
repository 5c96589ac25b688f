#pragma once

#include <QHash>
#include <QUuid>
#include <memory>

#include "notes/BodyLoader.h"

// The open library's cache of note texts, and the notes whose texts stay in memory while views
// show them. The holds belong to the views, not to a library: a new cache gets the same holds.
class ResidentBodies
{
public:
    const std::shared_ptr<BodyLoader> &loader() const { return m_loader; }
    // Replaces the cache (emptying the old one) and pins the held notes in the new one.
    void install(std::shared_ptr<BodyLoader> loader);
    // Empties and drops the cache; the holds stay for the next one.
    void drop();

    void keep(const QUuid &id);
    void release(const QUuid &id);
    // How many views hold the note's text; 0 for none.
    int holds(const QUuid &id) const { return m_counts.value(id); }

private:
    std::shared_ptr<BodyLoader> m_loader;
    QHash<QUuid, int> m_counts; // only ids with at least one hold
};
