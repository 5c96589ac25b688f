#pragma once

#include <QWidget>

#include "ui/WindowTheme.h"

class QLabel;
class QPushButton;

// The row over a note in the Trash or the archive: what state it is in, and the button that takes
// it out of that state; or over a note that can only be read, saying why.
class NoteBanner : public QWidget
{
    Q_OBJECT
public:
    enum class Kind { none, trash, archive, readOnly };

    explicit NoteBanner(QWidget *parent = nullptr);

    // A note in the Trash shows the Trash banner even when it is archived too; a read-only note
    // shows why it is, unless it is in the Trash or the archive.
    static Kind kindFor(bool trashed, bool archived, bool readOnly = false);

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
