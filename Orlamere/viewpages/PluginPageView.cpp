/*
 * Keeps one page on screen through a single cycle: load() puts the content into m_page or m_board,
 * and draw() turns that into the one child widget in the layout. Moves, ticks, undo steps, view
 * changes and agent events all lead back to load(), so what is drawn comes from stored state and
 * not from the gesture. A plug-in answers its board later, and the m_loads counter tells a late
 * answer from the current one. m_drawnRef names the page the present widget belongs to.
 */
#include "viewpages/PluginPageView.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QUndoStack>
#include <QVBoxLayout>

#include "agents/base/AgentStore.h"
#include "agents/boards/AgentViews.h"
#include "agents/boards/views/DSAdaptive.h"
#include "agents/records/AgentEvents.h"
#include "coach/Coach.h"
#include "plugins/PluginHost.h"
#include "ui/UiFont.h"
#include "viewpages/PluginBoardView.h"
#include "viewpages/PluginListView.h"
#include "viewpages/ShownPage.h"
#include "viewpages/ViewLooks.h"
#include "viewpages/ViewPageView.h"

namespace {

// The banner of a failed move, tick or action; a click clears it.
class Banner : public QLabel
{
public:
    Banner(QWidget *parent, std::function<void()> clear) : QLabel(parent), m_clear(std::move(clear))
    {
        setObjectName(QStringLiteral("banner"));
        setWordWrap(true);
        setTextFormat(Qt::PlainText);
        setContentsMargins(10, 10, 10, 10);
        setStyleSheet(QStringLiteral("QLabel{background:rgba(224,27,36,38);border-radius:8px;}"));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *) override { m_clear(); }

private:
    std::function<void()> m_clear;
};

} // namespace

// Sets everything up before the load() at the end, and that order matters: load() can reach draw()
// at once, whose last step, placeBanner(), uses m_banner. A missing onOpenView falls back to
// showing the view through ShownPage.
PluginPageView::PluginPageView(const PluginUI::PageRef &ref, const WindowTheme &theme,
                               std::function<void(const QUuid &, int)> onOpen,
                               std::function<void(const QString &)> onOpenView, QWidget *parent)
    : QWidget(parent)
    , m_ref(ref)
    , m_theme(theme)
    , m_onOpen(std::move(onOpen))
    , m_onOpenView(std::move(onOpenView))
{
    setObjectName(QStringLiteral("pageView"));
    // A click on the page takes the focus from its filter field or the editor it covers: Undo then
    // undoes the page's last step.
    setFocusPolicy(Qt::ClickFocus);
    if (!m_onOpenView)
        m_onOpenView = [](const QString &id) {
            ShownPage::shared().setPage(ShownPage::view(id));
        };
    DSAdaptive::apply(this);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, theme.editorBG);
    p.setColor(QPalette::WindowText, theme.text);
    setPalette(p);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    // Not added to the layout: the banner floats over the drawing and placeBanner() sets its
    // geometry by hand.
    m_banner = new Banner(this, [this] {
        m_problem.reset();
        placeBanner();
    });
    m_banner->hide();
    m_pending.setSingleShot(true);
    m_pending.setInterval(reloadDelayMs);
    connect(&m_pending, &QTimer::timeout, this, &PluginPageView::load);
    connect(&AgentViews::notifier(), &AgentViews::Notifier::didChange, this, &PluginPageView::load);
    connect(&AgentViews::notifier(), &AgentViews::Notifier::listChanged, this, &PluginPageView::load);
    // The plug-in's helper was started afresh: its page is asked for again, in its new script.
    connect(&PluginHost::shared(), &PluginHost::reloaded, this, [this] {
        if (m_ref.plugin == views)
            return;
        // The old drawing is kept only when it shows this very page. The flag holds just for this
        // one load() call, which reads it right after asking the plug-in.
        m_keepWhileAsking = m_drawing != nullptr && m_drawnRef == m_ref;
        load();
        m_keepWhileAsking = false;
    });
    // Edit › Undo and Redo of a move, tick or add show at once. A gesture of this page loads by
    // itself right after its step is pushed, which stops this later load.
    m_stepped.setSingleShot(true);
    // At interval 0 the timer fires when control is back in the event loop, so several index
    // changes in one go lead to one load.
    m_stepped.setInterval(0);
    connect(&m_stepped, &QTimer::timeout, this, &PluginPageView::load);
    if (QUndoStack *steps = this->steps())
        connect(steps, &QUndoStack::indexChanged, &m_stepped, qOverload<>(&QTimer::start));
    load();
}

PluginPageView::~PluginPageView()
{
    // The registry of listeners is no signal connection that Qt would drop by itself. A page
    // destroyed while shown doesn't get to its own hideEvent(), as QWidget's destructor runs after
    // this class is gone.
    if (m_listener)
        AgentEvents::listeners().remove(*m_listener);
}

void PluginPageView::setRef(const PluginUI::PageRef &ref)
{
    if (ref == m_ref)
        return;
    m_ref = ref;
    load();
}

void PluginPageView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // m_listener doubles as the mark of being shown: a second show with no hide between adds
    // neither another listener nor another event for the coach.
    if (m_listener)
        return;
    if (m_ref.plugin == views)
        Coach::shared().event(QStringLiteral("viewOpened"));
    m_listener = QUuid::createUuid();
    // The listener sits in a shared registry, so it holds a guarded pointer that turns null with
    // the page.
    QPointer<PluginPageView> self(this);
    AgentEvents::listeners().insert(*m_listener, [self](const AgentEvents::Event &) {
        if (self)
            self->scheduleReload();
    });
}

void PluginPageView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_listener)
        AgentEvents::listeners().remove(*m_listener);
    m_listener.reset();
}

QString PluginPageView::title() const
{
    if (m_ref.plugin == views) {
        const auto view = AgentViews::stored(m_ref.page);
        return view ? view->view.title : tr("View");
    }
    if (const auto page = PluginHost::shared().page(m_ref))
        return page->title;
    return tr("Plugin");
}

QString PluginPageView::kind() const
{
    if (m_ref.plugin == views) {
        // One that fails the gate shows its problem where a board's would be.
        const auto view = AgentViews::stored(m_ref.page);
        return view && !view->problem ? view->view.kind : QStringLiteral("board");
    }
    if (const auto page = PluginHost::shared().page(m_ref))
        return page->kind;
    // A page that isn't registered counts as a board, which sends draw() on to the m_board cases:
    // busy bar, error or board.
    return QStringLiteral("board");
}

QString PluginPageView::emptyText() const
{
    if (m_ref.plugin == views)
        if (const auto view = AgentViews::stored(m_ref.page); view && view->view.groupBy == u"session")
            return tr("No agent session is working on these right now.");
    return tr("Nothing here right now.");
}

QUndoStack *PluginPageView::steps() const
{
    return AgentStore::get().undoManager();
}

// Agent views are read and drawn within this call. A plug-in's page is drawn now with what is at
// hand and again when the answer comes, unless m_keepWhileAsking skips the first drawing.
void PluginPageView::load()
{
    m_stepped.stop();
    // Counted for agent views too, so a plug-in's late answer can't replace them. Say load 4 asks
    // a plug-in and setRef() starts load 5: the answer to 4 finds 4 != 5 and is dropped.
    ++m_loads;
    if (m_ref.plugin == views) {
        const auto stored = AgentViews::stored(m_ref.page);
        const ViewSpec *view = stored && !stored->problem ? &stored->view : nullptr;
        if (view && view->kind == u"page") {
            m_page = AgentViews::content(*view);
            m_board.reset();
        } else {
            // The order of the cases matters: a view missing while the views are still being read
            // must not be called deleted, and source has to be checked before it is dereferenced
            // for the board.
            m_page.reset();
            if (!stored && !AgentViews::isLoaded()) {
                m_board.reset(); // the views are being read: the list follows
            } else if (!stored) {
                m_board = PluginPageError{tr("This view was deleted.")};
            } else if (stored->problem) {
                m_board = PluginPageError{*stored->problem};
            } else if (!view->source) {
                m_board = PluginPageError{tr("A page isn\u2019t a board.")};
            } else {
                auto board = AgentViews::board(view->source->todos, view->groupBy);
                if (board)
                    m_board = *board;
                else
                    m_board = PluginPageError{board.error()};
            }
        }
    } else if (const auto refused = AgentViews::pageProblem(m_ref.plugin, m_ref.page)) {
        m_page.reset();
        m_board = PluginPageError{*refused};
    } else {
        // The plug-in answers later: until then the page shows what it showed, or the loading
        // state when that was another page's.
        if (m_drawnRef != m_ref)
            m_board.reset();
        const int load = m_loads;
        PluginHost::shared().board(m_ref, this, [this, load](const Result<PluginUI::Board> &board) {
            if (load != m_loads)
                return; // a later load is on its way
            if (board)
                m_board = *board;
            else
                m_board = PluginPageError{board.error()};
            draw();
        });
        // Returns without drawing, so the old widget stays until the answer above draws the new
        // board or its error.
        if (m_keepWhileAsking)
            return;
    }
    draw();
}

void PluginPageView::move(const PluginUI::Board::Card &card, const QString &column)
{
    if (m_ref.plugin == views) {
        const auto view = AgentViews::stored(m_ref.page);
        m_problem = AgentViews::move(card, column, view ? view->view.groupBy : QStringLiteral("state"), steps());
    } else {
        // Loaded again once the plug-in has taken the move.
        PluginHost::shared().move(card, column, m_ref, this, [this](const std::optional<QString> &problem) {
            m_problem = problem;
            load();
        });
        // Skips the load() below, which would ask for the board while the move is still under way.
        return;
    }
    load();
}

void PluginPageView::toggle(const PluginUI::Board::Card &card)
{
    m_problem = AgentViews::toggle(card, steps());
    load();
}

void PluginPageView::open(const PluginUI::Board::Card &card)
{
    // A card without a note, or with text that is no UUID, gives the null id and opens nothing; a
    // card without a line opens its note at 0.
    const QUuid id = card.note ? QUuid::fromString(*card.note) : QUuid();
    if (!id.isNull() && m_onOpen)
        m_onOpen(id, int(card.line.value_or(0)));
}

void PluginPageView::report(const std::optional<QString> &problem)
{
    m_problem = problem;
    load();
}

void PluginPageView::scheduleReload()
{
    // Starting a running timer begins its delay anew: events at 0, 100 and 300 ms give one load at
    // about 700 ms.
    m_pending.start();
}

void PluginPageView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeBanner();
}

void PluginPageView::placeBanner()
{
    if (!m_problem) {
        m_banner->hide();
        return;
    }
    // The text and font come first because the height for a width depends on both. In a page 400
    // wide and 300 high the banner is 368 wide; if it needs 40 in height, it lies at y 244, 16
    // above the bottom.
    m_banner->setText(*m_problem);
    m_banner->setFont(uiFont(12));
    const int margin = 16;
    const int w = width() - 2 * margin;
    const int h = m_banner->heightForWidth(w);
    m_banner->setGeometry(margin, height() - h - margin, w, h);
    m_banner->show();
    // A drawing added later is stacked above its older siblings, so the banner has to be brought
    // up again after a draw.
    m_banner->raise();
}

int PluginPageView::scrolledTo() const
{
    const auto *area = m_drawing && m_drawnRef == m_ref ? m_drawing->findChild<QScrollArea *>() : nullptr;
    return area ? area->verticalScrollBar()->value() : 0;
}

void PluginPageView::scrollTo(int position)
{
    // A tick reloads the list: it stays where the user was, once the new one is laid out as tall.
    auto *area = m_drawing ? m_drawing->findChild<QScrollArea *>() : nullptr;
    if (!area || position <= 0)
        return;
    QScrollBar *bar = area->verticalScrollBar();
    // The slot has to cut its own connection, but the handle exists only once connect() has
    // returned; the shared pointer lets the slot read it then.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(bar, &QScrollBar::rangeChanged, bar, [bar, position, connection](int, int maximum) {
        // A new list grows in steps. For position 900, a range up to 400 scrolls to 400 and keeps
        // listening; one up to 1200 scrolls to 900 and disconnects, so later scrolling by the user
        // isn't overridden.
        bar->setValue(std::min(position, maximum));
        if (maximum >= position)
            QObject::disconnect(*connection);
    });
}

void PluginPageView::draw()
{
    const QString kind = this->kind();
    const QString title = this->title();
    auto replace = [this](QWidget *w) {
        // The focus stays on the page rather than moving on to what the page covers.
        const bool hadFocus = m_drawing && m_drawing->isAncestorOf(QApplication::focusWidget());
        if (m_drawing) {
            layout()->removeWidget(m_drawing);
            m_drawing->hide();
            // Deleted later because the redraw may come from a click handled inside this very
            // widget, such as a tick; it is hidden now so that the old and the new don't show
            // together.
            m_drawing->deleteLater();
        }
        m_drawing = w;
        layout()->addWidget(w);
        if (hadFocus)
            setFocus(Qt::OtherFocusReason);
    };
    auto card = [this](auto f) {
        return [this, f](const PluginUI::Board::Card &c) {
            (this->*f)(c);
        };
    };

    if (kind == u"page") {
        const auto stored = m_ref.plugin == views ? AgentViews::stored(m_ref.page) : std::nullopt;
        const std::optional<ViewSpec> view = stored && !stored->problem ? std::optional(stored->view) : std::nullopt;
        if (view && m_page) {
            if (auto *page = qobject_cast<ViewPageView *>(m_drawing)) {
                page->setContent(*view, *m_page);
            } else {
                ViewPageView::Callbacks callbacks{m_onOpen, m_onOpenView, card(&PluginPageView::toggle),
                                                  [this](const std::optional<QString> &p) {
                                                      report(p);
                                                  }};
                replace(new ViewPageView(*view, *m_page, m_theme, callbacks, true));
            }
        } else {
            auto *busy = new QProgressBar;
            busy->setRange(0, 0);
            busy->setMaximumWidth(120);
            replace(busy);
        }
    } else if (!m_board) {
        auto *busy = new QProgressBar;
        busy->setRange(0, 0);
        replace(busy);
    } else if (const auto *error = std::get_if<PluginPageError>(&*m_board)) {
        auto *box = new QWidget;
        box->setObjectName(QStringLiteral("error"));
        auto *v = new QVBoxLayout(box);
        v->setSpacing(8);
        v->addStretch(1);
        v->addWidget(ViewLooks::symbol(QStringLiteral("exclamationmark.triangle"), m_theme.secondary, 26), 0,
                     Qt::AlignHCenter);
        auto *headline = ViewLooks::label(title + tr(" couldn\u2019t load"), 15, m_theme.text, QFont::DemiBold);
        headline->setAlignment(Qt::AlignCenter);
        v->addWidget(headline);
        auto *message = ViewLooks::label(error->message, 12, m_theme.secondary);
        message->setObjectName(QStringLiteral("message"));
        message->setAlignment(Qt::AlignCenter);
        message->setTextInteractionFlags(Qt::TextSelectableByMouse);
        message->setWordWrap(true);
        v->addWidget(message);
        v->addStretch(1);
        replace(box);
    } else {
        const PluginUI::Board &board = std::get<PluginUI::Board>(*m_board);
        if (kind == u"list") {
            // Read before replace(), which swaps m_drawing for the new list still at its top.
            const int kept = scrolledTo();
            replace(new PluginListView(title, board, m_theme, card(&PluginPageView::toggle),
                                       card(&PluginPageView::open), false, DS::compact(this)));
            scrollTo(kept);
        } else if (kind == u"summary") {
            const int kept = scrolledTo();
            replace(new PluginSummaryView(title, board, m_theme, card(&PluginPageView::open), false, DS::compact(this),
                                          this));
            scrollTo(kept);
        } else if (auto *existing = qobject_cast<PluginBoardView *>(m_drawing); existing && existing->title() == title
                   && existing->emptyText() == emptyText() && m_drawnRef == m_ref) {
            existing->setBoard(board); // the filters stay while the same board reloads
        } else {
            // setBoard() passes only the board, so another page, title or empty text takes a new
            // widget.
            replace(new PluginBoardView(
                title, board, m_theme, [this](const PluginUI::Board::Card &c, const QString &col) { move(c, col); },
                card(&PluginPageView::open), true, emptyText()));
        }
    }
    // Set only now, because scrolledTo() and the test for reusing the board compare with the page
    // drawn before.
    m_drawnRef = m_ref;
    placeBanner();
}
