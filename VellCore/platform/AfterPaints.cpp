/*
 * Hands the work to a throwaway QObject and posts that object an event at the lowest priority.
 */
#include "platform/AfterPaints.h"

#include <QCoreApplication>
#include <QEvent>
#include <climits>

namespace {

class Pending : public QObject
{
public:
    Pending(QObject *owner, std::function<void()> work) : QObject(owner), m_work(std::move(work)) { }
    bool event(QEvent *event) override
    {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        deleteLater();
        // Moved into a temporary first, so the callable survives if the work deletes the owner.
        std::exchange(m_work, nullptr)();
        return true;
    }

private:
    std::function<void()> m_work;
};

} // namespace

void AfterPaints::post(QObject *owner, std::function<void()> work)
{
    QCoreApplication::postEvent(new Pending(owner, std::move(work)), new QEvent(QEvent::User), INT_MIN);
}
