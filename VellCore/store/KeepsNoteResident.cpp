/*
 * Turns a view's show and hide events into keep and release calls on the store's resident bodies.
 * Events, constructor and destructor all go through shown() and hidden(), whose m_onScreen flag
 * drops repeats so that holds stay paired.
 */
#include "store/KeepsNoteResident.h"

#include <QEvent>

#include "store/NoteStore.h"
#include "store/ResidentBodies.h"

KeepsNoteResident::KeepsNoteResident(const QUuid &id, NoteStore &store, QObject *view, bool visibleNow)
    : QObject(view)
    , m_id(id)
    , m_store(&store)
{
    if (view)
        view->installEventFilter(this);
    if (visibleNow)
        shown();
}

KeepsNoteResident::~KeepsNoteResident()
{
    hidden();
}

void KeepsNoteResident::hold(bool on)
{
    if (!m_store || m_id.isNull())
        return;
    if (on)
        m_store->residentBodies().keep(m_id);
    else
        m_store->residentBodies().release(m_id);
}

void KeepsNoteResident::setId(const QUuid &id)
{
    if (id == m_id)
        return;
    // hold() works on m_id, so the old note must be released before the id changes and the new one
    // kept after.
    if (m_onScreen)
        hold(false);
    m_id = id;
    if (m_onScreen)
        hold(true);
}

void KeepsNoteResident::shown()
{
    if (m_onScreen)
        return;
    m_onScreen = true;
    hold(true);
}

void KeepsNoteResident::hidden()
{
    if (!m_onScreen)
        return;
    m_onScreen = false;
    hold(false);
}

bool KeepsNoteResident::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show)
        shown();
    else if (event->type() == QEvent::Hide)
        hidden();
    return QObject::eventFilter(watched, event);
}
