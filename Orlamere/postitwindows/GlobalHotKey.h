#pragma once

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QKeyCombination>
#include <QObject>
#include <functional>
#include <memory>

class XcbKeyGrab;
class PortalShortcuts;

// The one system-wide hot key: a new post-it even while another application is in front. On X11
// the key is grabbed on the root window; in a Wayland session it is bound through the desktop's
// global-shortcuts portal where the desktop offers one. Where neither works, or the key is taken,
// nothing is said: the menu item and the command bar still make post-its. Main thread only.
class GlobalHotKey : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    enum class Route { none, x11, portal };

    static GlobalHotKey &shared();
    ~GlobalHotKey() override;

    // Registers an action under the next id; a failed registration spends its id too. Answers the
    // id, or 0 when the key could not be had now (the portal answers later, when it answers).
    quint32 registerKey(QKeyCombination key, const QString &description, std::function<void()> action);
    // The key table's key for a new post-it.
    void registerNewPostIt(std::function<void()> action);
    // Runs the action of an id; an id without one does nothing.
    void fire(quint32 id);
    Route route() const { return m_route; }
    quint32 nextID() const { return m_nextID; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

    // The portal's trigger text of a key ("CTRL+ALT+SHIFT+n").
    static QString portalTrigger(QKeyCombination key);

private:
    GlobalHotKey();

    QHash<quint32, std::function<void()>> m_actions;
    quint32 m_nextID = 1;
    Route m_route = Route::none;
    bool m_filtering = false;
    std::unique_ptr<XcbKeyGrab> m_x11;
    std::unique_ptr<PortalShortcuts> m_portal;
};
