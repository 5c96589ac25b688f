/*
 * Keeps one window per board spot in m_panels, keyed by post-it key. Board changes arrive through
 * queued signals: synchronize() makes the panels match the spots, and focus() gives a requested
 * one the keyboard. Frames go the other way, from a panel through panelMoved() into the board.
 * Note changes only restart a timer; when it runs out, followMovedFiles() moves panel and spot to
 * a new key if the note's file key has changed. None of this is connected until start() has run.
 */
#include "postitwindows/PostItWindows.h"

#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include "platform/Defaults.h"
#include "platform/FileIO.h"
#include "postits/PostItBoard.h"
#include "postitwindows/GlobalHotKey.h"
#include "postitwindows/PostItPanel.h"
#include "postitwindows/PostItView.h"
#include "store/Favorites.h"
#include "store/NoteStore.h"

namespace {
const QString kSnapshotFolder = QStringLiteral("VellPostItSnapshot");
const QString kSnapshotNote = QStringLiteral("VellPostItSnapshotNote");
// The second wait begins when the first ends, so the pictures are taken about 4000 + 2000 = 6000
// ms after start().
constexpr int snapshotShowMs = 4000;
constexpr int snapshotWriteMs = 2000;
} // namespace

PostItWindows::PostItWindows(PostItBoard &board, NoteStore &store, QObject *parent)
    : QObject(parent)
    , m_board(board)
    , m_store(store)
{
    // Each notesChanged restarts the interval, so a burst of changes leads to one pass, a second
    // after the last of them.
    m_follow.setSingleShot(true);
    m_follow.setInterval(followDelayMs);
    connect(&m_follow, &QTimer::timeout, this, &PostItWindows::followMovedFiles);
}

PostItWindows::~PostItWindows()
{
    // makePanel() gives the panels no parent, so they are freed here.
    qDeleteAll(m_panels);
}

void PostItWindows::start()
{
    // A second run would connect every signal again and handle each change twice.
    if (m_started)
        return;
    m_started = true;
    GlobalHotKey::shared().registerNewPostIt([this] { newPostIt(); });
    // Queued, so the panels follow the board after the change that moved it is complete, and a
    // new post-it has its panel before its request for the keyboard is answered.
    connect(&m_board, &PostItBoard::spotsChanged, this, &PostItWindows::synchronize, Qt::QueuedConnection);
    connect(&m_board, &PostItBoard::hiddenChanged, this, &PostItWindows::synchronize, Qt::QueuedConnection);
    connect(&m_board, &PostItBoard::focusKeyChanged, this, &PostItWindows::focus, Qt::QueuedConnection);
    connect(&m_store, &NoteStore::notesChanged, &m_follow, qOverload<>(&QTimer::start));
    // The signals tell only of later changes; spots already on the board get their panels here.
    synchronize();
    snapshotIfAsked();
}

std::optional<QRectF> PostItWindows::screen() const
{
    if (const QScreen *s = QGuiApplication::primaryScreen())
        return QRectF(s->availableGeometry());
    return std::nullopt;
}

void PostItWindows::newPostIt()
{
    m_board.newPostIt(QString(), std::nullopt, screen(), m_store);
}

void PostItWindows::show(const QUuid &noteID)
{
    const std::optional<Note> note = m_store.note(noteID);
    if (!note)
        return;
    m_board.show(*note, std::nullopt, screen(), m_store);
}

PostItPanel *PostItWindows::makePanel(const QString &key, const QRectF &frame)
{
    auto *panel = new PostItPanel(key, m_store, m_board);
    // Placed before the signal is connected, so a frameChanged sent while placing isn't written
    // back to the board as a move.
    panel->place(frame);
    connect(panel, &PostItPanel::frameChanged, this, [this, panel] { panelMoved(panel); });
    return panel;
}

void PostItWindows::panelMoved(PostItPanel *panel)
{
    if (!panel || panel->key().isEmpty())
        return;
    // The key is read at the time of the move, because followMovedFiles() may have given the panel
    // another one since it was made.
    m_board.move(panel->key(), QRectF(panel->geometry()));
}

void PostItWindows::synchronize()
{
    QSet<QString> keys;
    for (const PostItBoard::Spot &s : m_board.spots())
        keys.insert(s.key);
    const bool hidden = m_board.hidden();
    // Hiding keeps the panels, out of sight; a spot that went closes its panel.
    for (auto it = m_panels.begin(); it != m_panels.end();) {
        // With panels A and B and spots B and C, A is closed and dropped, B stays, and C is made
        // in the second loop.
        if (keys.contains(it.key()) && !hidden) {
            ++it;
            continue;
        }
        if (!keys.contains(it.key())) {
            // Closed, not only hidden: the last window closing decides whether the application
            // quits.
            it.value()->close();
            it.value()->deleteLater();
            // erase() hands back the next entry; the old iterator is no longer valid after it.
            it = m_panels.erase(it);
        } else {
            it.value()->hide();
            ++it;
        }
    }
    if (keys.isEmpty() || hidden)
        return;
    for (const PostItBoard::Spot &s : m_board.spots()) {
        // The spot follows the panel, never the reverse: an open panel keeps its own frame.
        if (PostItPanel *panel = m_panels.value(s.key)) {
            if (!panel->isVisible())
                panel->show();
            continue;
        }
        PostItPanel *panel = makePanel(s.key, s.frame);
        m_panels.insert(s.key, panel);
        panel->show();
    }
}

void PostItWindows::focus()
{
    const std::optional<QString> key = m_board.focusKey();
    if (!key)
        return;
    // Without a panel for the key, the request is left on the board; it is cleared only after a
    // panel has been activated.
    PostItPanel *panel = m_panels.value(*key);
    if (!panel)
        return;
    panel->show();
    panel->raise();
    panel->activateWindow();
    panel->view()->focusEditor();
    m_board.setFocusKey(std::nullopt);
}

void PostItWindows::followMovedFiles()
{
    // A list of its own, because rekey() changes the board's spots while this loop runs.
    const QList<PostItBoard::Spot> spots = m_board.spots();
    for (const PostItBoard::Spot &s : spots) {
        if (m_board.note(s.key, m_store) || !s.key.startsWith(QLatin1String("file:")))
            continue;
        const auto id = PostItView::noteIDs().constFind(s.key);
        if (id == PostItView::noteIDs().constEnd())
            continue;
        // An id the store still knows means that the note lives on under another key. Otherwise
        // the spot keeps its old key.
        const std::optional<Note> note = m_store.note(*id);
        if (!note)
            continue;
        const QString newKey = m_store.favoriteKeys().key(*note);
        if (newKey == s.key)
            continue;
        // Without this move, the synchronize() that follows the rekeying would find the old key
        // gone, close the open panel and make another for the new key.
        if (PostItPanel *panel = m_panels.take(s.key)) {
            m_panels.insert(newKey, panel);
            panel->setKey(newKey);
        }
        // Recorded under the new key too, so a second move of the same file can be followed.
        PostItView::noteIDs().insert(newKey, *id);
        m_board.rekey(s.key, newKey);
    }
}

void PostItWindows::snapshotIfAsked()
{
    Defaults &defaults = Defaults::standard();
    const std::optional<QString> folder = defaults.string(kSnapshotFolder);
    if (!folder)
        return;
    // Both settings are removed before the timers start, so one request gives snapshots for one
    // launch only.
    defaults.remove(kSnapshotFolder);
    const std::optional<QString> title = defaults.string(kSnapshotNote);
    defaults.remove(kSnapshotNote);
    QTimer::singleShot(snapshotShowMs, this, [this, folder = *folder, title] {
        if (title)
            for (const Note &n : m_store.notes())
                if (n.title() == *title) {
                    // The first note with the title wins. Its panel is made by a queued
                    // synchronize(), which is why the pictures wait for a second timer.
                    show(n.id());
                    break;
                }
        QTimer::singleShot(snapshotWriteMs, this, [this, folder] { writeSnapshots(folder); });
    });
}

void PostItWindows::writeSnapshots(const QString &folder)
{
    int n = 0;
    for (PostItPanel *panel : std::as_const(m_panels)) {
        // The number advances before the checks, so a failed grab leaves a gap, such as postit-0
        // and postit-2. The order is the hash's, not the board's.
        const QString file = QDir(folder).filePath(QStringLiteral("postit-%1.png").arg(n++));
        const QPixmap shot = panel->grab();
        if (shot.isNull())
            continue;
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // Encoded in memory first, so a picture that fails to encode leaves no file behind.
        if (!shot.save(&buffer, "PNG"))
            continue;
        // A snapshot that can't be written is skipped; nothing depends on it.
        (void)FileIO::writeData(png, file);
    }
}
