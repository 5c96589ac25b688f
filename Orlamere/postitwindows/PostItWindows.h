#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QTimer>
#include <QUuid>
#include <optional>

class NoteStore;
class PostItBoard;
class PostItPanel;

// The post-it board made into windows: one floating panel per saved post-it, shown and hidden as
// the board changes. A panel writes its moved or resized frame back into the board and follows
// its note when the note's file gets a new path; nothing else flows back. Main thread only.
class PostItWindows : public QObject
{
    Q_OBJECT
public:
    PostItWindows(PostItBoard &board, NoteStore &store, QObject *parent = nullptr);
    ~PostItWindows() override;

    // Once at launch: the global hot key, the board's saved post-its, following renamed files,
    // and a snapshot when the settings ask for one.
    void start();
    // A new empty post-it that takes the keyboard. The hot key, the menu item and the command
    // bar's "New Post-it" all end here.
    void newPostIt();
    // An existing note as a post-it; nothing for a note the store doesn't know.
    void show(const QUuid &noteID);

    const QHash<QString, PostItPanel *> &panels() const { return m_panels; }
    PostItPanel *panel(const QString &key) const { return m_panels.value(key); }
    // Runs the follow-up of renamed note files now (tests).
    void followMovedFiles();
    // The frame a panel reports: moves are stored at once, sizes when resizing pauses.
    void panelMoved(PostItPanel *panel);

    static constexpr int followDelayMs = 1000;

private:
    void synchronize();
    void focus();
    void snapshotIfAsked();
    void writeSnapshots(const QString &folder);
    std::optional<QRectF> screen() const;
    PostItPanel *makePanel(const QString &key, const QRectF &frame);

    PostItBoard &m_board;
    NoteStore &m_store;
    QHash<QString, PostItPanel *> m_panels;
    QTimer m_follow;
    bool m_started = false;
};
