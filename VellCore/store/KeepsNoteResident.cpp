#include "store/KeepsNoteResident.h"

#include <QEvent>

#include "store/NoteStore.h"

KeepsNoteResident::KeepsNoteResident(const QUuid &id, NoteStore &store, QObject *view, bool visibleNow)
    : QObject(view)
    , m_id(id)
    , m_store(store)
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

void KeepsNoteResident::setId(const QUuid &id)
{
    if (id == m_id)
        return;
    if (m_onScreen) {
        m_store.releaseResident(m_id);
        m_store.keepResident(id);
    }
    m_id = id;
}

void KeepsNoteResident::shown()
{
    if (m_onScreen)
        return;
    m_onScreen = true;
    m_store.keepResident(m_id);
}

void KeepsNoteResident::hidden()
{
    if (!m_onScreen)
        return;
    m_onScreen = false;
    m_store.releaseResident(m_id);
}

bool KeepsNoteResident::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show)
        shown();
    else if (event->type() == QEvent::Hide)
        hidden();
    return QObject::eventFilter(watched, event);
}
