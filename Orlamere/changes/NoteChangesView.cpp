/*
 * Shows a note's changes as a list of rows, or a page of explanation when there are none. load
 * reads the log, orders the changes and has rebuild drop the old rows; addRows then makes new ones
 * a page at a time, with m_made marking how far it has come. Clicks go to the agent log, and the
 * outcome comes back through handle, which sets the problem text and loads again. That text
 * outlives a reload, so it stays until a later accept or undo replaces or clears it.
 */
#include "changes/NoteChangesView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "agents/base/AgentStore.h"
#include "agents/log/NoteActivity.h"
#include "changes/AgentChangeRow.h"
#include "store/NoteStore.h"
#include "ui/Icons.h"
#include "ui/UiFont.h"

namespace {

void colour(QWidget *w, const QColor &c)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, c);
    w->setPalette(pal);
}

} // namespace

// Builds both pages before the first load, which already needs the page stack, the problem label
// and the row layout.
NoteChangesView::NoteChangesView(const QUuid &noteID, const WindowTheme &theme, bool withDone, QWidget *parent)
    : QWidget(parent)
    , m_noteID(noteID)
    , m_theme(theme)
{
    setObjectName(QStringLiteral("noteChangesView"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, theme.editorBG);
    pal.setColor(QPalette::Base, theme.editorBG);
    pal.setColor(QPalette::WindowText, theme.text);
    pal.setColor(QPalette::Text, theme.text);
    setPalette(pal);
    setAutoFillBackground(true);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 14, 20, 14);
    auto *title = new QLabel(tr("Changes"), this);
    title->setFont(uiFont(13, QFont::DemiBold));
    header->addWidget(title);
    header->addStretch(1);
    if (withDone) {
        auto *doneButton = new QPushButton(tr("Done"), this);
        doneButton->setObjectName(QStringLiteral("doneButton"));
        doneButton->setDefault(true);
        connect(doneButton, &QPushButton::clicked, this, &NoteChangesView::done);
        header->addWidget(doneButton);
    }
    stack->addLayout(header);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(theme.separator.name(QColor::HexArgb)));
    stack->addWidget(divider);

    // Page 0 is the empty one and page 1 the list; rebuild picks them by index, so the order in
    // which they are added matters.
    m_pages = new QStackedWidget(this);
    stack->addWidget(m_pages, 1);

    // Nothing recorded yet.
    auto *empty = new QWidget(m_pages);
    empty->setObjectName(QStringLiteral("changesEmpty"));
    auto *emptyStack = new QVBoxLayout(empty);
    emptyStack->setContentsMargins(32, 32, 32, 32);
    emptyStack->setSpacing(8);
    emptyStack->addStretch(1);
    auto *symbol = new QLabel(empty);
    symbol->setPixmap(Icons::pixmap(QStringLiteral("person.2"), theme.secondary, 28, devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignCenter);
    emptyStack->addWidget(symbol);
    auto *headline = new QLabel(tr("No changes by others yet"), empty);
    headline->setFont(uiFont(13, QFont::DemiBold));
    headline->setAlignment(Qt::AlignCenter);
    emptyStack->addWidget(headline);
    auto *explain
        = new QLabel(tr("When someone you share this folder with, or an agent like Claude, changes this note, "
                        "you’ll see it here, and their lines are highlighted in their colour."),
                     empty);
    explain->setFont(uiFont(12));
    explain->setWordWrap(true);
    explain->setAlignment(Qt::AlignCenter);
    colour(explain, theme.secondary);
    emptyStack->addWidget(explain);
    emptyStack->addStretch(1);
    m_pages->addWidget(empty);

    auto *listPage = new QWidget(m_pages);
    auto *listStack = new QVBoxLayout(listPage);
    listStack->setContentsMargins(0, 0, 0, 0);
    listStack->setSpacing(0);
    m_problemLabel = new QLabel(listPage);
    m_problemLabel->setObjectName(QStringLiteral("changesProblem"));
    m_problemLabel->setFont(uiFont(11));
    m_problemLabel->setWordWrap(true);
    m_problemLabel->setContentsMargins(20, 12, 20, 0);
    colour(m_problemLabel, theme.secondary);
    m_problemLabel->hide();
    listStack->addWidget(m_problemLabel);
    m_scroll = new QScrollArea(listPage);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the width of the viewport, so long lines wrap instead of running off
    // sideways, where no scroll bar would reach them.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Made without a parent; the scroll area takes ownership in setWidget.
    m_list = new QWidget;
    m_list->setAutoFillBackground(false);
    m_rows = new QVBoxLayout(m_list);
    m_rows->setContentsMargins(20, 20, 20, 20);
    m_rows->setSpacing(18);
    // This stretch stays the last item and keeps a short list at the top. addRows inserts at
    // count() - 1, just before it.
    m_rows->addStretch(1);
    m_scroll->setWidget(m_list);
    m_scroll->viewport()->setAutoFillBackground(false);
    listStack->addWidget(m_scroll, 1);
    m_pages->addWidget(listPage);
    // Rows are made as they come into sight.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        const QScrollBar *bar = m_scroll->verticalScrollBar();
        if (m_made < m_changes.size() && value >= bar->maximum() - m_scroll->viewport()->height())
            addRows();
    });

    connect(&NoteActivity::shared(), &NoteActivity::didChange, this, &NoteChangesView::load);
    load();
}

// Reads everything afresh rather than patching rows. If the note can't be found it returns early
// and leaves the rows already shown.
void NoteChangesView::load()
{
    const auto note = AgentStore::get().note(m_noteID);
    if (!note)
        return;
    const QList<AgentChange> agents = AgentLog::changes(*note);
    m_agentChanges.clear();
    QSet<qint64> pending;
    // Changes without an id can't be looked up, so they stay out of both collections. Where an id
    // occurs twice the first entry is kept for the row, while one pending entry is enough to count
    // the id as waiting.
    for (const AgentChange &c : agents) {
        if (!c.id)
            continue;
        if (!m_agentChanges.contains(*c.id))
            m_agentChanges.insert(*c.id, c);
        if (c.pending)
            pending.insert(*c.id);
    }
    m_changes = NoteActivity::allChanges(*note, agents);
    auto waiting = [&pending](const NoteChange &c) {
        return c.isAgent() && c.id && pending.contains(*c.id);
    };
    // Waiting suggestions come first, and within both parts the newest leads. The sort is stable,
    // so changes with the same time keep the order allChanges gave them and don't swap places
    // between reloads.
    std::stable_sort(m_changes.begin(), m_changes.end(), [&](const NoteChange &a, const NoteChange &b) {
        const bool wa = waiting(a), wb = waiting(b);
        if (wa != wb)
            return wa;
        return a.at > b.at;
    });
    rebuild();
}

// The flags are tested in a fixed order, so a change that is pending counts as suggested whatever
// else is set, and rejected goes before undone. A person's change, or one the log has no entry
// for, is plain.
ChangeRow::State NoteChangesView::state(const NoteChange &change) const
{
    if (!change.isAgent() || !change.id)
        return ChangeRow::State::plain;
    const auto found = m_agentChanges.constFind(*change.id);
    if (found == m_agentChanges.constEnd())
        return ChangeRow::State::plain;
    if (found->pending)
        return ChangeRow::State::suggested;
    if (found->rejected)
        return ChangeRow::State::rejected;
    if (found->undone)
        return ChangeRow::State::undone;
    return ChangeRow::State::applied;
}

// Without an id, -1 goes to the log in its place, here and in reject and undo.
void NoteChangesView::accept(const NoteChange &change)
{
    handle(AgentLog::accept(change.id.value_or(-1)), QStringLiteral("accept"), change);
}

// Leaves m_problem alone, so a message from an earlier accept or undo stays above the list.
void NoteChangesView::reject(const NoteChange &change)
{
    AgentLog::reject(change.id.value_or(-1));
    load();
}

void NoteChangesView::undo(const NoteChange &change)
{
    handle(AgentLog::undo(change.id.value_or(-1)), QStringLiteral("undo"), change);
}

// `verb` goes into the conflict message, as in "Couldn’t undo", so it must be a bare infinitive.
// The reload follows a failure too, since rebuild is what puts m_problem on screen.
void NoteChangesView::handle(AgentLog::Outcome outcome, const QString &verb, const NoteChange &change)
{
    switch (outcome) {
    case AgentLog::Outcome::done: m_problem.reset(); break;
    case AgentLog::Outcome::conflict:
        m_problem = QStringLiteral("Couldn’t ") + verb + u' ' + change.author
            + QStringLiteral("’s change: those lines have changed since.");
        break;
    case AgentLog::Outcome::gone: m_problem = QStringLiteral("That change can’t be changed any more."); break;
    }
    load();
}

// Looks at direct children alone, which is why rebuild unparents old rows: those waiting for
// deletion no longer turn up here. AgentChangeRow objects are found too, as they derive from
// ChangeRow.
QList<ChangeRow *> NoteChangesView::rows() const
{
    return m_list->findChildren<ChangeRow *>(QString(), Qt::FindDirectChildrenOnly);
}

void NoteChangesView::rebuild()
{
    // The rows' own buttons may be what called: they go once the click is done.
    for (ChangeRow *row : rows()) {
        // Out of the layout and hidden at once, so nothing of the old list shows while the
        // deletion waits for the event loop.
        m_rows->removeWidget(row);
        row->hide();
        row->deleteLater();
        row->setParent(nullptr);
    }
    // Back to the start, as the old count means nothing for the new m_changes; addRows below then
    // makes the first page.
    m_made = 0;
    m_problemLabel->setVisible(m_problem.has_value());
    m_problemLabel->setText(m_problem.value_or(QString()));
    m_pages->setCurrentIndex(m_changes.isEmpty() ? 0 : 1);
    addRows();
}

// Makes the next page of rows and stops at the end of the list: with 70 changes, successive calls
// bring m_made to 30, 60 and 70, and a further call adds nothing.
void NoteChangesView::addRows()
{
    const qsizetype until = std::min<qsizetype>(m_changes.size(), m_made + rowsPerPage);
    for (; m_made < until; ++m_made) {
        const NoteChange &change = m_changes[m_made];
        if (change.isAgent() && change.id) {
            const auto found = m_agentChanges.constFind(*change.id);
            if (found != m_agentChanges.constEnd()) {
                // An agent's change acts on the log itself; the list words what didn't go through.
                const auto self = std::make_shared<QPointer<AgentChangeRow>>();
                // The callback is built before the row exists, so it reaches the row through
                // `self`, which is filled in right after. It holds its own copy of `change`,
                // because load replaces m_changes while the callback is still running. It asks the
                // row which action ran, since the outcome doesn't tell, and words whatever isn't a
                // reject or an accept as an undo.
                auto *row = new AgentChangeRow(
                    *found, m_theme,
                    [this, self, change](AgentLog::Outcome outcome) {
                        const auto action = *self ? (*self)->lastAction() : std::nullopt;
                        if (action == AgentChangeRow::Action::reject)
                            load(); // a reject leaves the words above the list as they are
                        else
                            handle(outcome,
                                   action == AgentChangeRow::Action::accept ? QStringLiteral("accept")
                                                                            : QStringLiteral("undo"),
                                   change);
                    },
                    m_list);
                *self = row;
                m_rows->insertWidget(m_rows->count() - 1, row);
                continue;
            }
        }
        // People's changes come here, and agents' changes without an entry in m_agentChanges. No
        // session name is passed, so the title is the author.
        auto *row = new ChangeRow(change, m_theme, state(change), std::nullopt, m_list);
        connect(row, &ChangeRow::acceptClicked, this, [this, change] { accept(change); });
        connect(row, &ChangeRow::rejectClicked, this, [this, change] { reject(change); });
        connect(row, &ChangeRow::undoClicked, this, [this, change] { undo(change); });
        m_rows->insertWidget(m_rows->count() - 1, row);
    }
}
