#pragma once

#include <QUuid>
#include <QWidget>
#include <optional>

#include "ui/WindowTheme.h"

class EditorPane;

// The right column: the note the editor shows, or an empty view when there is none.
class EditorColumn : public QWidget
{
    Q_OBJECT
public:
    explicit EditorColumn(QWidget *parent = nullptr);

    void showNote(const std::optional<QUuid> &id, const QString &text);
    void showEmpty();
    void setTheme(const WindowTheme &theme);
    std::optional<QUuid> noteID() const;
    QString shownText() const;
    void focusEditor();
    EditorPane *pane() const { return m_pane; }

protected:
    // The note under the pointer, for the swipe that opens an article in the reader.
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setHovered(const std::optional<QUuid> &id);

    EditorPane *m_pane;
    bool m_pointerInside = false;
    std::optional<QUuid> m_hovered;
};
