#pragma once

#include <QHash>
#include <QString>
#include <QUuid>
#include <QWidget>
#include <optional>

#include "postits/PostItColor.h"
#include "theme/Theme.h"

class EditorView;
class NoteStore;
class PostItBoard;
class QLabel;
class QStackedLayout;
class QToolButton;

// The content of one post-it window: the note in the regular editor, in the post-it's colour,
// under a thin strip that carries the title and drags the window and, while the pointer is over
// the post-it, offers the colour menu, a button that opens the note in the main window and one
// that closes the post-it. Edits go to the note store as the main window's do. The post-it looks
// its note up by key on every change, so a note that goes away leaves it saying so.
class PostItView : public QWidget
{
    Q_OBJECT
public:
    PostItView(const QString &key, NoteStore &store, PostItBoard &board, QWidget *parent = nullptr);
    ~PostItView() override;

    const QString &key() const { return m_key; }
    PostItColor color() const;
    Theme theme() const;
    QString title() const;
    // "Opening…" or "This note is gone." when no editor is shown; empty otherwise.
    QString message() const;
    void setHover(bool hover);
    EditorView *editor() const { return m_editor; }
    // The controls shown now, in order: "colour", "open", "close".
    QStringList controls() const;
    QToolButton *closeButton() const { return m_closeButton; }

    void openInMainWindow();
    void closePostIt();
    void focusEditor();

    // Post-it key to note id, written by a post-it each time its editor shows its note; entries
    // stay, so a note whose file moves can be found again.
    static QHash<QString, QUuid> &noteIDs();

    static constexpr int stripHeight = 28;
    static constexpr int radius = 12;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void applyStyle();
    void edited(const QUuid &id);
    void resident(const std::optional<QUuid> &id);
    void buildColorMenu();

    QString m_key;
    NoteStore &m_store;
    PostItBoard &m_board;
    bool m_hover = false;
    bool m_pending = false;
    std::optional<QUuid> m_resident;
    std::optional<QUuid> m_shown;
    QWidget *m_strip;
    QLabel *m_title;
    QToolButton *m_colorButton;
    QToolButton *m_openButton;
    QToolButton *m_closeButton;
    QStackedLayout *m_stack;
    EditorView *m_editor;
    QLabel *m_message;
    QWidget *m_grip;
};
