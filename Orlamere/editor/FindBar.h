#pragma once

#include <QFrame>
#include <QPointer>
#include <QString>

#include "platform/TextRange.h"
#include "ui/WindowTheme.h"

class EditorView;
class QLabel;
class QLineEdit;
class QTimer;

// Finds text in the note the editor shows: a field over the top of the editor column. Typing
// finds the first match from where the current one starts and marks every match in the text;
// Return (Ctrl+G) finds the next match, Shift+Return (Shift+Ctrl+G) the previous one, round the
// note; Escape gives the keyboard back. Case is ignored.
class FindBar : public QFrame
{
    Q_OBJECT
public:
    explicit FindBar(QWidget *parent);

    void showFor(EditorView *editor);
    // False when there is no text to find or no match.
    bool find(bool backwards);
    void dismiss();
    void setTheme(const WindowTheme &theme);
    void place(const QRect &editorColumn);
    QLineEdit *field() const { return m_field; }
    // "2 of 5", "Not found", or nothing while the field is empty.
    QString countText() const;
    const QList<TextRange> &matches() const { return m_matches; }

    // Every place `query` occurs in `text`, ignoring case, in order and not overlapping.
    static QList<TextRange> matchesIn(QStringView text, QStringView query);
    // The match to select: the first that starts at or after `from` (backwards: the last that
    // starts before it), round the end of the note; -1 when there is none.
    static qsizetype pick(const QList<TextRange> &matches, qsizetype from, bool backwards);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void findAsTyped();
    // Finds the matches again when the query or the note's text changed since the last time.
    void refresh();
    void select(qsizetype index);
    void showMatches();
    void clearMarks();

    QLineEdit *m_field;
    QLabel *m_count;
    QPointer<EditorView> m_editor;
    // The text and query the matches were found in; the text is the editor's own, shared.
    QString m_text;
    QString m_query;
    QList<TextRange> m_matches;
    qsizetype m_current = -1;
    // Edits while the bar shows move the marks: they are found again once typing pauses.
    QTimer *m_refresh;
};
