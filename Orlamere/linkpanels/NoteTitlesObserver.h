#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <functional>

class NoteStore;

// Keeps an editor's set of linkable note titles current, so a note link changes its look as soon
// as the note it names is made, renamed or trashed. Store changes are gathered for 350 ms and the
// editor hears only of a set that really changed.
class NoteTitlesObserver : public QObject
{
    Q_OBJECT
public:
    static constexpr int debounceMs = 350;

    NoteTitlesObserver(std::function<void(const QSet<QString> &)> changed, QObject *parent);

    // Reads the store's titles at once and follows its changes from now on.
    void observe(NoteStore *store);
    const QSet<QString> &titles() const { return m_titles; }

private:
    void refresh();

    std::function<void(const QSet<QString> &)> m_changed;
    QPointer<NoteStore> m_store;
    QMetaObject::Connection m_connection;
    QTimer m_debounce;
    QSet<QString> m_titles;
};
