#pragma once

#include <QObject>
#include <QPointer>
#include <QUuid>

class NoteStore;

// Keeps a note's text loaded in the store while the view it watches is on screen, and follows
// the view when it switches to another note. Each show adds one hold, each hide removes one. A
// null id holds nothing (a view showing no note); a store that goes first is let go.
class KeepsNoteResident : public QObject
{
    Q_OBJECT
public:
    // Watches `view`'s show and hide events; holds from now when the view is already visible.
    KeepsNoteResident(const QUuid &id, NoteStore &store, QObject *view, bool visibleNow = false);
    ~KeepsNoteResident() override;

    const QUuid &id() const { return m_id; }
    NoteStore *store() const { return m_store; }
    void setId(const QUuid &id);
    void shown();
    void hidden();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void hold(bool on);

    QUuid m_id;
    QPointer<NoteStore> m_store;
    bool m_onScreen = false;
};
