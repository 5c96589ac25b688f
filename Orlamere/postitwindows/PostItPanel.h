#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

class NoteStore;
class PostItBoard;
class PostItView;

// One post-it's window: frameless, above other windows, kept out of the taskbar and the window
// switcher, resizable from its corner, moved by its top strip. It can take the keyboard.
class PostItPanel : public QWidget
{
    Q_OBJECT
public:
    PostItPanel(const QString &key, NoteStore &store, PostItBoard &board);
    ~PostItPanel() override;

    const QString &key() const { return m_key; }
    // The post-it follows its note to a new key: a fresh view for it, the window unchanged.
    void setKey(const QString &key);
    PostItView *view() const { return m_view; }
    void place(const QRectF &frame);

signals:
    void frameChanged();

protected:
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QString m_key;
    NoteStore &m_store;
    PostItBoard &m_board;
    PostItView *m_view = nullptr;
    QTimer m_resizeSettle;
    bool m_placing = false;
};
