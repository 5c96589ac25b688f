#pragma once

#include <QWidget>

#include "ui/StepsLineEdit.h"
#include "ui/WindowTheme.h"

// A short Markdown text drawn line by line: fenced code, headings, task items, bullets, quotes
// and paragraphs; what is inside a line is styled by Qt's Markdown reader. Selectable.
class MarkdownBlock : public QWidget
{
    Q_OBJECT
public:
    MarkdownBlock(const QString &text, const WindowTheme &theme, QWidget *parent = nullptr);
};

// The one-line entry of an add part: Return hands the typed text on, whatever it is, and empties
// the field. A text its owner refuses (its note can't be changed) comes back into the field, so
// nothing typed is lost and it can be tried again. It keeps the focus after adding, so Undo with
// nothing typed undoes the window's last step: the to-do just added.
class AddField : public QWidget
{
    Q_OBJECT
public:
    // `onAdd` answers whether it took the text.
    AddField(const WindowTheme &theme, const QString &placeholder, std::function<bool(const QString &)> onAdd,
             QWidget *parent = nullptr);
    void submit();
    StepsLineEdit *field() const { return m_field; }
    // True while the owner takes a text: the field is empty until it answers.
    bool adding() const { return m_adding; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    WindowTheme m_theme;
    std::function<bool(const QString &)> m_onAdd;
    StepsLineEdit *m_field;
    bool m_adding = false;
};
