/*
 * Compares the store's titles with the last set reported and calls back only on a difference.
 * Switching stores refreshes at once, while later changes wait for the timer.
 */
#include "linkpanels/NoteTitlesObserver.h"

#include "store/NoteStore.h"

NoteTitlesObserver::NoteTitlesObserver(std::function<void(const QSet<QString> &)> changed, QObject *parent)
    : QObject(parent)
    , m_changed(std::move(changed))
{
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(debounceMs);
    connect(&m_debounce, &QTimer::timeout, this, &NoteTitlesObserver::refresh);
}

void NoteTitlesObserver::observe(NoteStore *store)
{
    if (store == m_store)
        return;
    disconnect(m_connection);
    m_store = store;
    // Each change restarts the countdown, so a burst brings one refresh, 350 ms after its last
    // change.
    if (store)
        m_connection = connect(store, &NoteStore::notesChanged, &m_debounce, qOverload<>(&QTimer::start));
    refresh();
}

void NoteTitlesObserver::refresh()
{
    const QSet<QString> titles = m_store ? m_store->linkableTitles() : QSet<QString>();
    if (titles == m_titles)
        return;
    m_titles = titles;
    m_changed(m_titles);
}
