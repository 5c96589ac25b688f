#pragma once

#include <QUuid>
#include <QWidget>
#include <optional>

#include "WindowTheme.h"

class QLabel;
class QPlainTextEdit;
class QStackedLayout;

// The right column: the note the editor shows, or an empty view when there is none. Until the
// Markdown editor takes this place, the note's text is shown as it is stored, read-only.
class EditorColumn : public QWidget
{
    Q_OBJECT
public:
    explicit EditorColumn(QWidget *parent = nullptr);

    void showNote(const std::optional<QUuid> &id, const QString &text);
    void showEmpty();
    void setTheme(const WindowTheme &theme);
    std::optional<QUuid> noteID() const { return m_noteID; }
    QString shownText() const;
    void focusEditor();

private:
    QStackedLayout *m_stack;
    QPlainTextEdit *m_text;
    QLabel *m_empty;
    std::optional<QUuid> m_noteID;
};
