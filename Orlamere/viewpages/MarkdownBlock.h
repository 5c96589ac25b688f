#pragma once

#include <QLineEdit>
#include <QWidget>

#include "ui/WindowTheme.h"

// A short Markdown text drawn line by line: fenced code, headings, task items, bullets, quotes
// and paragraphs; what is inside a line is styled by Qt's Markdown reader. Selectable.
class MarkdownBlock : public QWidget
{
    Q_OBJECT
public:
    MarkdownBlock(const QString &text, const WindowTheme &theme, QWidget *parent = nullptr);
};

// The line of an add field. It keeps the focus after adding, so Undo with nothing typed to undo
// undoes the window's last step: the to-do just added.
class AddFieldLine : public QLineEdit
{
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

public slots:
    void undo();
    void redo();

protected:
    // The line takes Ctrl+Z from the menu's shortcut, as every line edit does: it goes the same way.
    void keyPressEvent(QKeyEvent *event) override;
};

// The one-line entry of an add part: Return hands the typed text on, whatever it is, and empties
// the field.
class AddField : public QWidget
{
    Q_OBJECT
public:
    AddField(const WindowTheme &theme, const QString &placeholder, std::function<void(const QString &)> onAdd,
             QWidget *parent = nullptr);
    void submit();
    QLineEdit *field() const { return m_field; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    WindowTheme m_theme;
    std::function<void(const QString &)> m_onAdd;
    QLineEdit *m_field;
};
