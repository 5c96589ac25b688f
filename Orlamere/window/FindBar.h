#pragma once

#include <QFrame>
#include <QPointer>

#include "ui/WindowTheme.h"

class QLineEdit;
class QTextEdit;

// Finds text in the note the editor shows: a field over the top of the editor column. Typing
// finds the first match from where the current one starts; Return finds the next match, Shift+Return the previous one,
// Escape gives the keyboard back.
class FindBar : public QFrame
{
    Q_OBJECT
public:
    explicit FindBar(QWidget *parent);

    void showFor(QTextEdit *editor);
    // False when there is no text to find or no match; the search wraps around the note.
    bool find(bool backwards);
    void dismiss();
    void setTheme(const WindowTheme &theme);
    void place(const QRect &editorColumn);
    QLineEdit *field() const { return m_field; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void findAsTyped();

    QLineEdit *m_field;
    QPointer<QTextEdit> m_editor;
};
