#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QSet>
#include <QTimer>
#include <QUuid>
#include <QWidget>
#include <optional>
#include <vector>

#include "notes/TaskMarkers.h"
#include "notes/TaskMove.h"
#include "todopane/AgentStateLabel.h"
#include "todopane/TodoRow.h"
#include "todos/TodoDropDelegate.h"
#include "todos/TodoGroups.h"
#include "todos/TodoNoteRecord.h"
#include "ui/WindowTheme.h"

class NoteStore;
class QDialog;
template<typename T>
class QFutureWatcher;
class QLabel;
class QLineEdit;
class QMenu;
class TodoListCanvas;
class WhenPreview;

// A to-do named by its note and line: the identity rows, the selection and pending ticks go by.
struct TodoKey
{
    QUuid note;
    int line = 0;
    static TodoKey of(const TodoItem &item) { return {item.noteID(), item.line()}; }
    friend bool operator==(const TodoKey &, const TodoKey &) = default;
};
size_t qHash(const TodoKey &key, size_t seed = 0);

// The to-do pane: the to-dos of the notes the window gives it, in sections (Today with This
// Evening, Upcoming by day, By Note, Someday, Completed), ticked, selected, opened, reordered and
// indented from here. It holds only view state; every change of a to-do goes to the note store as
// a change of one line of one note, and comes back as the store's change.
class TodoListView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int tickDelayMs = 700; // a ticked to-do stays in place this long
    static constexpr int logbookLimit = 200;
    static constexpr int namesDebounceMs = 500;
    static constexpr int prepareDebounceMs = 400;
    static constexpr int firstListDelayMs = 50; // after the notes listed first, for their paint

    // One row of the list. A list holds a row for every to-do shown, so a row keeps no copy of its
    // to-do or of any text: it names its to-do by record and entry, and its texts are read as it is
    // drawn.
    struct Row
    {
        enum class Kind : quint8 { sectionHeader, subHeader, noteHeader, heading, todo, completedHeader, emptyState };
        // A to-do's record, the first to-do's of a note header, the note's of a heading; the
        // groups the rows were built with keep it.
        const TodoNoteRecord *record = nullptr;
        qreal top = 0;
        // A row is never near as tall as float stops being exact in its fractions, and a list
        // holds a hundred thousand of them; tops are summed from these, so they stay in step.
        float height = 0;
        // A to-do's (or a note header's first to-do's) entry in its record; a heading's place
        // among its note's headings; a header's among the list's headers.
        int index = 0;
        Kind kind = Kind::todo;
        quint8 level = 0; // a to-do's indentation in the list
        bool showsNote = true;
        bool measured = false; // the height is the row's own, not an estimate
        TodoRow::Shape shape; // of a to-do row, for its estimate

        bool hasItem() const { return kind == Kind::todo || kind == Kind::noteHeader; }
        // The to-do of a to-do row, the first to-do of a note header's note.
        TodoItem item() const;
        TodoKey key() const;
        const NoteTask &task() const { return record->task(index); }
        // A section header stays at the top while its rows scroll.
        bool pinned() const { return kind == Kind::sectionHeader; }
    };
    static_assert(sizeof(Row) <= 32);
    // What a header row shows: a section's, a day's, the evening's and the logbook's.
    struct Header
    {
        QString title;
        QString symbol;
        QColor tint;
        int count = 0;
    };

    // The to-do whose date or repeat sheet is open, and what is wanted of it.
    struct Picking
    {
        enum class Kind { when, remind, due, repeat };
        TodoItem item;
        Kind kind;
    };

    explicit TodoListView(NoteStore &store, QWidget *parent = nullptr);
    ~TodoListView() override;
    // The views pinned to Today, shown under the header; the pane takes ownership.
    void setPinnedStrip(QWidget *strip);

    // The notes of the window's scope (and to-do tag); notes without to-dos are passed over.
    void setNotes(const QList<Note> &notes, const std::optional<QString> &scope, const std::optional<QString> &tag);
    // The same read where they are kept (the store's), left as they are until it returns: a list
    // made aside for them shows without a copy of every note being made.
    void setNotes(const std::vector<const Note *> &notes, const std::optional<QString> &scope,
                  const std::optional<QString> &tag);
    void setTheme(const WindowTheme &theme);
    // The window's keyboard is in the list: the selection shows in the accent colour.
    void focusList();

    const TodoGroups &groups() const { return m_groups; }
    const QList<Row> &rows() const { return m_rows; }
    // The title of a header or heading row.
    QString title(const Row &row) const;
    const Header &header(const Row &row) const { return m_headers.at(row.index); }
    QWidget *listWidget() const;
    // Where a row is drawn, in the list's viewport.
    QRect rowRect(int row) const;
    int rowOf(const TodoKey &key) const;
    std::optional<TodoKey> selected() const { return m_selected; }
    bool isPending(const TodoKey &key) const { return m_pendingDone.contains(key); }
    const std::optional<TodoDropTarget> &dropTarget() const { return m_dropTarget; }
    const QSet<QString> &sharedNames() const { return m_sharedNames; }
    void setShowLogbook(bool show);
    // Whether a list for the notes the pane would show next was made while it was hidden, and no
    // change since waits to be made into the next one.
    bool hasPreparedList() const { return m_prepared && !m_preparing && !m_prepareWork.isActive(); }
    // Whether a list is being made aside now.
    bool isPreparing() const { return m_preparing != nullptr; }
    // Whether the rows shown are only the first screen of the list being made aside.
    bool showsFirstScreen() const { return m_partial; }

    // What a click, the keys and a drop do; the list's mouse and key events come here.
    void select(const TodoItem &item);
    void open(const TodoItem &item);
    void toggle(const TodoItem &item);
    void moveAmongSiblings(const TodoItem &item, bool up);
    void beginDrag(const TodoItem &item);
    void dropTodo(const TodoItem &dragged, const TodoItem &onto, TaskMove::Position position);
    bool handleKey(int key, Qt::KeyboardModifiers modifiers);
    TodoDropDelegate dropDelegate(int row);
    // A drag over the list, at a point of its viewport: whether a drop there would be taken.
    bool dragMoved(const QPointF &pos);
    void dragLeft();
    bool dropped(const QPointF &pos);

    QString noteLabel(const Note &note) const;
    static QString deadlineLabel(const QDateTime &date);
    static QString dayLabel(const QDateTime &day);
    static QString noteSymbol(const Note &note);
    // The live agent session credited with a to-do's agent state: the one that claims it.
    static std::optional<AgentStateLabel::Session> claimingSession(const TodoItem &item);
    // The line a tick made a moment ago should write now: the line still holding the open to-do
    // with that key, else the first open to-do with that key; nothing when none is left.
    static std::optional<int> tickLine(const std::optional<Note> &note, int line, const QString &key);
    // The line that holds the to-do with this key now: the given line while it still does, else
    // the first with the key (open or done as asked, or either); nothing when none is left.
    static std::optional<int> taskLine(const std::optional<Note> &note, int line, const QString &key,
                                       std::optional<bool> done);

    // The row menu of a to-do: tick, schedule, indent, open. Its items act on the to-do as it was
    // when the menu was built, found again by its key however long the menu stayed open.
    QMenu *contextMenu(const TodoItem &item, QWidget *parent);
    // Opens the date or repeat sheet for a to-do; Set writes to it, Cancel closes.
    void pick(const TodoItem &item, Picking::Kind kind);
    const std::optional<Picking> &picking() const { return m_picking; }
    QDialog *sheet() const { return m_sheet; }
    // Writes marker changes to a to-do captured earlier; beeps and writes nothing when its line no
    // longer holds it and no other line does.
    bool writeMarkers(const TodoItem &captured, const TaskMarkers::When &when, const TaskMarkers::Stamp &remind,
                      const TaskMarkers::Stamp &due, const TaskMarkers::Repeat &every);

    // The new to-do field: Return adds the draft to the selected to-do's note, a note of the
    // tag, or the scope's Inbox.
    QLineEdit *draftField() const { return m_draft; }
    void submitDraft();
    // "12 open", shown while counts are revealed; its help text gives the done count too.
    QLabel *openCountLabel() const { return m_openCount; }

signals:
    void selectRequested(const QUuid &note, int line);
    void openRequested(const QUuid &note, int line);
    void listFocused();
    void keyStep();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class TodoListCanvas;
    void rebuild();
    void updateCounts();
    void relayout();
    void resized();
    // The width of a row once the pane shows.
    qreal rowWidthWhenShown() const;
    // Rows are laid out at estimated heights, and measured as they come near the view: `from`
    // through `through` and then `beyond` points further. The rows below move by what the
    // measuring changed, and the row at the top of the view stays where it is drawn.
    void measureRows(int from, int through, qreal beyond);
    // Measures what the view shows and half a view around it; before drawing and hit testing.
    void measureShown();
    void restack(int from);
    void commitTick(const TodoKey &key);
    void setSelected(const TodoKey &key, bool scroll);
    void updateSharedNames();
    void updateHeader();
    // The to-do row after (or before) `row`, the first (last) from -1; -1 when there is none.
    int stepTodo(int row, bool down) const;
    QString libraryName() const;
    std::optional<int> liveLine(const TodoItem &captured) const;
    void closeSheet();
    QMenu *whenMenu(const TodoItem &item, QWidget *parent);
    QMenu *remindMenu(const TodoItem &item, QWidget *parent);
    QMenu *repeatMenu(const TodoItem &item, QWidget *parent);
    QMenu *deadlineMenu(const TodoItem &item, QWidget *parent);

    NoteStore &m_store;
    WindowTheme m_theme;
    std::optional<QUuid> m_firstNote; // of the notes given: a new to-do of a tag goes there
    std::optional<QString> m_scope;
    std::optional<QString> m_tag;
    TodoGroups m_groups; // keeps the records the rows name
    QList<Row> m_rows;
    QList<Header> m_headers;

    std::optional<TodoKey> m_selected;
    QHash<TodoKey, QString> m_pendingDone; // ticked, not yet written: the to-do's key at the click
    std::optional<TodoItem> m_dragging;
    std::optional<TodoDropTarget> m_dropTarget;
    struct Measured
    {
        size_t signature = 0;
        qreal height = 0;
    };
    QHash<TodoKey, Measured> m_rowHeights;
    struct Anchor
    {
        std::optional<TodoKey> key; // the to-do at the top of the view, when a to-do is there
        int row = -1;
        qreal offset = 0; // how far the view's top lies below that row's top
    };
    Anchor anchor() const;
    void restore(const Anchor &anchor);
    void relayout(const Anchor &kept);

    // What the rows are built for besides the notes.
    struct Look
    {
        WindowTheme theme;
        bool showLogbook = false;
        qreal width = 0;
        TodoRow::Estimate estimate;
    };
    // The collection and the rows of a list of notes, laid out at estimated heights. Touches no
    // widget: a list can be built on another thread while the pane is hidden.
    struct Built
    {
        Look look;
        TodoNoteRecord::Day day; // the lists are those of this day
        TodoGroups groups; // the notes the list was made for, and the records its rows name
        QList<Row> rows;
        QList<Header> headers;
        qreal total = 0;
        // Only the list's first rows: a true beginning of the whole list, which is made aside.
        bool partial = false;
        // The notes shown without their headings, not read yet.
        QList<TodoGroups::NoteGroup> unreadHeadings;
    };
    static Built build(const QList<Note> &notes, const TodoGroups &previous, const Look &look);
    static Built build(const std::vector<const Note *> &notes, const TodoGroups &previous, const Look &look);
    // With a limit, only as many of the first rows (the first screen) are made.
    static Built build(TodoGroups groups, const Look &look, int rowLimit = 0);
    // Rows with progress are shaped again for the pending ticks; the others keep their shapes.
    static qreal estimateRows(QList<Row> &rows, const Look &look, const QHash<TodoKey, QString> &pending);
    Look look() const;
    static bool sameLook(const Look &a, const Look &b);
    void adopt(Built built);
    // Reads the headings the rows shown lack, off the main thread, and makes the rows again with
    // them unless another list was shown meanwhile.
    void followHeadings(QList<TodoGroups::NoteGroup> unread);
    quint64 m_adopted = 0; // lists shown so far
    // While the library is read, only when asked: the notes read first.
    void prepare(bool whileLoading = false);
    // Notes a list is made from past the call that gave them: the store's own list is shared
    // rather than copied note by note (a change the store makes meanwhile goes to a copy of its
    // own), other notes are copied.
    struct Held
    {
        QList<Note> owner;
        std::vector<const Note *> notes; // in `owner`
    };
    Held hold(const std::vector<const Note *> &notes) const;
    // Makes the list of `notes` on another thread, for a hidden pane to show later or for a shown
    // one that waits for it (`m_shownNotes`).
    void makeAside(Held notes);
    // The list made aside by `watcher`, to show or keep, unless a shown pane took it already.
    void takeAside(QFutureWatcher<Built> *watcher);
    // The list being made aside, once it is made; nothing when none is under way, or when it is
    // the list kept made again with the headings it lacked (which reads files).
    std::optional<Built> takePreparing();
    // Makes the list kept for later again aside, once the headings it lacks are read.
    void prepareHeadings();
    bool m_preparingHeadings = false; // what is made aside is that
    // A collection or list let go of on another thread: a long list's records take a while to free.
    static void letGo(TodoGroups groups);
    static void letGo(std::optional<Built> built);
    std::optional<Built> m_prepared;
    std::optional<Look> m_builtLook; // of the rows shown
    qreal m_rowsWidth = -1; // the width the rows' heights were worked out for
    TodoNoteRecord::Day m_builtDay;
    QTimer m_prepareWork;
    QFutureWatcher<Built> *m_preparing = nullptr;
    bool m_prepareAgain = false;
    bool m_prepareAtOnce = false; // the library arrived while the list of its first notes was made
    // The notes last given to a shown pane whose list is being made aside; it keeps its rows until then.
    std::optional<Held> m_shownNotes;
    // What the list under way aside is built on: a first screen of the same notes is made from it.
    std::optional<TodoGroups> m_asideBase;
    // The rows shown are a first screen; the whole list follows from aside.
    bool m_partial = false;
    // The rows a first screen needs: the pane's height of the smallest rows, and some over.
    int firstScreenRows() const;
    qreal measuredHeight(const Row &row, qreal width);
    bool m_measuring = false;
    QSet<QString> m_sharedNames;
    bool m_showLogbook = false;
    QTimer m_namesWork;

    std::optional<Picking> m_picking;
    QDialog *m_sheet = nullptr;

    QLabel *m_path;
    QLabel *m_title;
    QLabel *m_openCount;
    QWidget *m_draftRow;
    QLineEdit *m_draft;
    WhenPreview *m_preview;
    TodoListCanvas *m_canvas;
};
