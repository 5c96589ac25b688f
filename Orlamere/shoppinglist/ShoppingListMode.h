#pragma once

#include <QObject>
#include <QSet>
#include <QUuid>

// Which shopping lists the user chose to edit as text rather than as a list: the editor pane
// shows them as text, and the toolbar's button switches between the two. The choice holds for
// each note until the application quits. Main thread.
class ShoppingListMode : public QObject
{
    Q_OBJECT
public:
    static ShoppingListMode &shared();
    bool asText(const QUuid &id) const { return m_asText.contains(id); }
    void setAsText(const QUuid &id, bool asText);
    void toggle(const QUuid &id) { setAsText(id, !asText(id)); }

signals:
    void changed(const QUuid &id);

private:
    using QObject::QObject;
    QSet<QUuid> m_asText;
};
