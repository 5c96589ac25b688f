#pragma once

#include <QWidget>

#include "ui/WindowTheme.h"

class QLabel;
class QPushButton;

// What the editor column shows with no note selected: a prompt to make one.
class EmptyEditor : public QWidget
{
    Q_OBJECT
public:
    explicit EmptyEditor(QWidget *parent = nullptr);
    void setTheme(const WindowTheme &theme);
    QPushButton *newButton() const { return m_new; }

signals:
    void newNoteRequested();

private:
    QLabel *m_symbol;
    QLabel *m_title;
    QPushButton *m_new;
    QLabel *m_shortcut;
};
