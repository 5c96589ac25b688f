#pragma once

#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QWidget>
#include <optional>

#include "ui/WindowTheme.h"

class NoteStore;
class QLabel;
class QVBoxLayout;

// "Linked from": the notes whose links name the shown note, newest first, at most 12 of them; a
// row opens its note. Absent when no note links here.
class BacklinksSection : public QWidget
{
    Q_OBJECT
public:
    static constexpr int shownLimit = 12;

    explicit BacklinksSection(QWidget *parent = nullptr);

    void setStore(NoteStore *store);
    void setNote(const std::optional<QUuid> &id);
    void setTheme(const WindowTheme &theme);
    // Asks the store again (each showing and each settled change of the notes).
    void refresh();

    QList<QUuid> shownNotes() const { return m_shown; }
    QString moreText() const;

private:
    QPointer<NoteStore> m_store;
    std::optional<QUuid> m_note;
    WindowTheme m_theme;
    QVBoxLayout *m_rows;
    QLabel *m_header;
    QLabel *m_more;
    QList<QUuid> m_shown;
    QTimer m_later;
    QMetaObject::Connection m_connection;
};
