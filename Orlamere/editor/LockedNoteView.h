#pragma once

#include <QUuid>
#include <QWidget>

#include "ui/WindowTheme.h"

class QLabel;
class QPushButton;

// Stands in the editor for a locked note whose plain text is not held: its title and an unlock button.
class LockedNoteView : public QWidget
{
    Q_OBJECT
public:
    explicit LockedNoteView(QWidget *parent = nullptr);
    void setNote(const QUuid &id, const QString &title);
    void setTheme(const WindowTheme &theme);

signals:
    void unlockRequested(const QUuid &id);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QUuid m_id;
    QLabel *m_symbol;
    QLabel *m_title;
    QLabel *m_message;
    QPushButton *m_unlock;
};
