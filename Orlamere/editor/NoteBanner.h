#pragma once

#include <QWidget>

#include "ui/WindowTheme.h"

class QLabel;
class QPushButton;

// The row over a note in the Trash or the archive: what state it is in, and the button that takes
// it out of that state.
class NoteBanner : public QWidget
{
    Q_OBJECT
public:
    enum class Kind { none, trash, archive };

    explicit NoteBanner(QWidget *parent = nullptr);

    // A note in the Trash shows the Trash banner even when it is archived too.
    static Kind kindFor(bool trashed, bool archived);

    void setKind(Kind kind);
    Kind kind() const { return m_kind; }
    void setTheme(const WindowTheme &theme);
    QString message() const;
    QPushButton *button() const { return m_button; }

signals:
    // The banner's button was pressed; `kind` is what the banner showed.
    void actionTriggered(NoteBanner::Kind kind);

private:
    Kind m_kind = Kind::none;
    QLabel *m_message;
    QPushButton *m_button;
};
