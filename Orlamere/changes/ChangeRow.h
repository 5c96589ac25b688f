#pragma once

#include <QWidget>
#include <optional>

#include "notes/NoteChange.h"
#include "ui/WindowTheme.h"

class QPushButton;

// One change to a note's lines by a person or an agent: the author's round avatar, who (or which
// session) and when, the lines in five groups, and what the change still offers: "Undo" for an
// agent's change in the note, "Accept" and "Reject" for a suggestion. The row does nothing by
// itself; its owner acts on the signals.
class ChangeRow : public QWidget
{
    Q_OBJECT
public:
    enum class State { applied, suggested, plain, undone, rejected };

    ChangeRow(const NoteChange &change, const WindowTheme &theme, State state, const std::optional<QString> &name,
              QWidget *parent = nullptr);

    const NoteChange &change() const { return m_change; }
    State state() const { return m_state; }
    QColor authorColor() const;

    static constexpr int shownLines = 12;
    static constexpr int avatarSize = 30;
    // The circle: an agent's brand mark, a person's initial, or a sparkle, on the author colour.
    static QPixmap avatar(const NoteChange &change, qreal ratio);

signals:
    void acceptClicked();
    void rejectClicked();
    void undoClicked();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    NoteChange m_change;
    State m_state;
};
