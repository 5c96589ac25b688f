/*
 * Builds one view page as widgets: a header, then a widget for each content part, chosen by the
 * part's variant type. The constructor and setContent() store a spec and its content, and
 * rebuild() makes the page afresh from them. It also runs when the width crosses into or out of
 * the compact form, and after an ask was sent. Typed text, focus and scroll place are read off the
 * old widgets first and carried to the new ones. Clicks that open something leave through the
 * callbacks, and a large diagram replaces its placeholder once its layout arrives.
 */
#include "viewpages/ViewPageView.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "agents/api/AgentAPI.h"
#include "agents/base/AgentStore.h"
#include "agents/boards/AgentViews.h"
#include "agents/boards/BoardFigures.h"
#include "agents/boards/views/DSAdaptive.h"
#include "platform/Mnemonics.h"
#include "theme/SymbolSet.h"
#include "ui/Icons.h"
#include "ui/UiFont.h"
#include "viewpages/DiagramView.h"
#include "viewpages/MarkdownBlock.h"
#include "viewpages/PluginListView.h"
#include "viewpages/ViewLooks.h"

using namespace ViewLooks;

namespace {

QString noNote(const QString &reference)
{
    // An empty reference, as perform() passes when a button names no note, still gives a sentence,
    // with nothing between the quotes.
    return QStringLiteral("No note \u201C") + reference + QStringLiteral("\u201D.");
}

const QString viewGone = QStringLiteral("That view isn\u2019t here any more.");

// A surface that runs its action on a click anywhere on it, its selectable text included: a click
// on the text opens, a drag across it selects.
class ClickSurface : public DSSurface
{
public:
    ClickSurface(const WindowTheme &theme, std::function<void()> click)
        : DSSurface(theme, 12)
        , m_click(std::move(click))
    {
        setCursor(Qt::PointingHandCursor);
    }

    // Selectable text inside takes the clicks on it: the surface looks at them first. Other clicks
    // reach the surface itself.
    void watch(QWidget *content)
    {
        // Finds only the labels that exist now, so the content must be complete before this is
        // called.
        for (QLabel *label : content->findChildren<QLabel *>())
            if (label->textInteractionFlags() != Qt::NoTextInteraction)
                label->installEventFilter(this);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // Calling an empty std::function throws, so the action is tested first.
        if (e->button() == Qt::LeftButton && m_click)
            m_click();
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The press is only noted here, so that the label can still start a selection with it; the
        // release decides whether it was a click.
        if (event->type() == QEvent::MouseButtonPress) {
            const auto *e = static_cast<QMouseEvent *>(event);
            if (e->button() == Qt::LeftButton)
                m_pressedAt = e->globalPosition().toPoint();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            const auto *e = static_cast<QMouseEvent *>(event);
            // A click is a left press and release closer together than the platform's drag
            // distance. With a distance of 10, a move of 3 across and 4 down measures 7 and
            // counts; 6 and 4 measure 10 and do not.
            const bool click = m_pressedAt && e->button() == Qt::LeftButton
                && (e->globalPosition().toPoint() - *m_pressedAt).manhattanLength() < QApplication::startDragDistance();
            // Cleared at each release: the second press of a double click arrives as
            // MouseButtonDblClick and is not noted, so its release finds no start point and the
            // action runs once.
            m_pressedAt.reset();
            // Even a short drag can select a letter or two; then the selection wins and nothing
            // opens.
            if (click && !static_cast<QLabel *>(watched)->hasSelectedText() && m_click)
                m_click();
        }
        return DSSurface::eventFilter(watched, event);
    }

private:
    std::function<void()> m_click;
    // Where the left button went down, in screen coordinates; empty while no press is waiting for
    // its release.
    std::optional<QPoint> m_pressedAt;
};

// Buttons side by side while they fit, else one under another.
class ActionRow : public QWidget
{
public:
    // Takes over the buttons: as children they are deleted with the row, and resizeEvent() places
    // them instead of a layout.
    explicit ActionRow(QList<QWidget *> buttons) : m_buttons(std::move(buttons))
    {
        for (QWidget *b : std::as_const(m_buttons))
            b->setParent(this);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    bool sideBySide(int width) const
    {
        // Natural widths plus a gap of 8 between neighbours. Buttons of 100, 80 and 120 need 300 +
        // 16 = 316, so they share a row at 316 and stack at 315. The max keeps an empty list from
        // giving a negative gap.
        int needed = 0;
        for (QWidget *b : m_buttons)
            needed += b->sizeHint().width();
        needed += 8 * std::max<qsizetype>(0, m_buttons.size() - 1);
        return needed <= width;
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // A row is as tall as its tallest button; a stack adds each height and a gap of 6, with
        // the last gap taken off at the end. Three buttons 28 high give 28 in a row and 3 * 34 - 6
        // = 96 stacked. The gaps must match those in resizeEvent().
        int h = 0;
        for (QWidget *b : m_buttons)
            h = sideBySide(width) ? std::max(h, b->sizeHint().height()) : h + b->sizeHint().height() + 6;
        return sideBySide(width) || m_buttons.isEmpty() ? h : h - 6;
    }
    QSize sizeHint() const override { return {200, heightForWidth(width() > 0 ? width() : 10000)}; }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        const bool row = sideBySide(width());
        int x = 0, y = 0;
        for (QWidget *b : std::as_const(m_buttons)) {
            const QSize s = b->sizeHint();
            b->setGeometry(x, y, s.width(), s.height());
            if (row)
                x += s.width() + 8;
            else
                y += s.height() + 6;
        }
        // The minimum follows the width, so that the surrounding layout can't press a stack down
        // to the height of one row. It depends on the width alone, so a change of height caused by
        // it settles at once.
        setMinimumHeight(heightForWidth(width()));
    }

private:
    QList<QWidget *> m_buttons;
};

// A flat button on a capsule tinted with its tone. The style sheet keeps the button's own
// background transparent, so the capsule painted beneath it stays visible.
class ToneButton : public QPushButton
{
public:
    ToneButton(const QString &icon, const QString &title, const QColor &tone) : m_tone(tone)
    {
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        setText(Mnemonics::literal(title));
        setIcon(Icons::icon(icon, tone, 12));
        setFont(uiFont(12, QFont::Medium));
        setStyleSheet(QStringLiteral("QPushButton{color:%1;padding:6px 12px;border:none;background:transparent;}")
                          .arg(tone.name()));
    }

protected:
    void paintEvent(QPaintEvent *e) override
    {
        {
            // The inner block ends this painter before QPushButton starts its own: a widget can
            // have only one active painter at a time.
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(WindowTheme::faded(m_tone, 0.15));
            p.drawRoundedRect(rect(), height() / 2.0, height() / 2.0);
        }
        QPushButton::paintEvent(e);
    }

private:
    QColor m_tone;
};

// Puts the body under a small heading when there is a title. The result has no parent yet: the
// widget whose layout it is added to becomes its owner, and through it the body's.
QWidget *section(const std::optional<QString> &title, QWidget *body, const WindowTheme &theme)
{
    auto *w = new QWidget;
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    if (title)
        v->addWidget(label(*title, 13, theme.secondary, QFont::DemiBold));
    v->addWidget(body);
    return w;
}

} // namespace

ViewPageView::ViewPageView(const ViewSpec &view, const PageContent &content, const WindowTheme &theme,
                           Callbacks callbacks, bool scrolls, QWidget *parent)
    : QWidget(parent)
    , m_view(view)
    , m_content(content)
    , m_theme(theme)
    , m_callbacks(std::move(callbacks))
    , m_scrolls(scrolls)
{
    // A child widget fills itself with its palette's Window colour only when this is on.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, theme.editorBG);
    p.setColor(QPalette::WindowText, theme.text);
    setPalette(p);
    // rebuild() adds the page body to this layout, so it must be in place before the call below.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

void ViewPageView::setContent(const ViewSpec &view, const PageContent &content)
{
    m_view = view;
    m_content = content;
    // Diagram layouts still under way compare this count when they finish, and drop their result
    // if the content was replaced in between.
    ++m_contentCount;
    rebuild();
}

void ViewPageView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The page learns its new width after its layout has resized us: look once it has.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Within the same form the layouts just stretch what is there; only a crossing to the
            // other form needs new widgets. As rebuild() updates m_builtCompact, further queued
            // checks at the same width find nothing to do.
            if (DS::compact(this) != m_builtCompact)
                rebuild();
        },
        Qt::QueuedConnection);
}

void ViewPageView::rebuild()
{
    // Focus and typed text must be read first: further down the old body is hidden, which takes
    // the focus from it, and m_adds is emptied, which loses the way to the old fields.
    QWidget *focus = QApplication::focusWidget();
    const bool focusInside = focus && m_body && m_body->isAncestorOf(focus);
    const QList<Typing> typed = typing();
    m_adds.clear();
    // Set before the parts are made, as partView() hands it to the to-do lists, and kept for
    // resizeEvent() to compare with.
    m_builtCompact = DS::compact(this);
    const bool compact = m_builtCompact;
    if (!m_scrolls && m_body) {
        layout()->removeWidget(m_body);
        m_body->hide();
        // Not deleted at once: perform() gets here from a button's own click signal, and that
        // button lives inside this body.
        m_body->deleteLater();
    }
    auto *column = new QWidget;
    column->setObjectName(QStringLiteral("column"));
    column->setMaximumWidth(760);
    auto *stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(compact ? 16 : 24);
    auto *header = new QVBoxLayout;
    header->setSpacing(4);
    auto *title = new QLabel(m_view.title);
    title->setObjectName(QStringLiteral("title"));
    title->setTextFormat(Qt::PlainText);
    title->setFont(uiFont(20, QFont::DemiBold));
    header->addWidget(title);
    if (m_view.description) {
        auto *d = label(*m_view.description, 11.5, m_theme.secondary);
        d->setWordWrap(true);
        header->addWidget(d);
    }
    stack->addLayout(header);
    for (qsizetype i = 0; i < m_content.parts.size(); ++i)
        stack->addWidget(partView(m_content.parts[i], i));
    stack->addStretch(1);

    auto *holder = new QWidget;
    holder->setObjectName(QStringLiteral("page"));
    auto *h = new QHBoxLayout(holder);
    h->setContentsMargins(compact ? 16 : 28, compact ? 12 : 24, compact ? 16 : 28, compact ? 12 : 24);
    h->addStretch(1);
    // With a stretch of 1000 against 1 the column takes nearly all the width until it reaches its
    // maximum of 760; what is left beyond that goes to both sides equally and centres it.
    h->addWidget(column, 1000);
    h->addStretch(1);
    if (m_scrolls) {
        // The scroll area is made once and stays m_body; later rebuilds change only the widget
        // inside it.
        if (!m_body) {
            auto *scroll = new QScrollArea;
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setWidgetResizable(true);
            scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            scroll->viewport()->setAutoFillBackground(false);
            m_body = scroll;
            layout()->addWidget(m_body);
        }
        // A reload keeps the reader's place on the page; the old content goes later, as a button
        // of it may still be running.
        auto *scroll = static_cast<QScrollArea *>(m_body);
        // A second rebuild before the timer below has run must not read the bar again, as swapping
        // the widgets may have moved it already. The first value read is the one restored.
        if (!m_keepScroll)
            m_keepScroll = scroll->verticalScrollBar()->value();
        // takeWidget() hands the old content back to us; setWidget() alone would delete it on the
        // spot.
        if (QWidget *old = scroll->takeWidget()) {
            old->hide();
            old->deleteLater();
        }
        holder->setAutoFillBackground(false);
        scroll->setWidget(holder);
        carryOver(typed, focusInside);
        // The new content gets its final height only when the event loop lays it out, and a value
        // set earlier would be cut to the range of the moment. With the page as context, the timer
        // lapses if the page is destroyed.
        QTimer::singleShot(0, this, [this] {
            if (m_keepScroll && m_body)
                static_cast<QScrollArea *>(m_body)->verticalScrollBar()->setValue(*m_keepScroll);
            m_keepScroll.reset();
        });
        return;
    }
    m_body = holder;
    layout()->addWidget(m_body);
    carryOver(typed, focusInside);
}

// The entries keep the page order in which partView() registered the fields; carryOver() relies on
// it to number those with equal keys.
QList<ViewPageView::Typing> ViewPageView::typing() const
{
    QList<Typing> typed;
    for (const auto &[add, key] : m_adds) {
        if (!add)
            continue;
        const StepsLineEdit *line = add->field();
        // A field whose add is under way holds nothing, or the refused text that comes back.
        const QString text = add->adding() ? m_refusedAdd.value_or(QString()) : line->text();
        // The field's own cursor belongs to what it holds now, not to the refused text, so that
        // text gets the cursor at its end.
        typed.append({key, text, add->adding() ? int(text.size()) : line->cursorPosition(), line->hasFocus()});
    }
    return typed;
}

void ViewPageView::carryOver(const QList<Typing> &typed, bool focusInside)
{
    // A field is the same one when it adds to the same note and heading, counted in page order
    // among those that do: a reload that moves or drops parts keeps each text with its note.
    bool focused = false;
    // Counts the texts already handled for each key. Two fields with key A and one with key B give
    // the A texts the numbers 0 and 1 and the B text 0; the second A text then goes to the second
    // new field with key A, wherever it stands.
    QHash<QString, int> seen;
    for (const Typing &t : typed) {
        const int n = seen[t.key]++;
        AddField *into = nullptr;
        int match = 0;
        for (const auto &[add, key] : std::as_const(m_adds))
            if (key == t.key && match++ == n) {
                into = add;
                break;
            }
        if (!into)
            continue;
        StepsLineEdit *line = into->field();
        if (!t.text.isEmpty()) {
            // One typing of the field's own, which Undo there takes back before the page's steps.
            line->insert(t.text);
            // insert() leaves the cursor behind the text, so the old position is set afterwards.
            line->setCursorPosition(t.cursor);
        }
        // Typing the next to-do goes on in the field it was in.
        if (t.focused && focusInside) {
            line->setFocus(Qt::OtherFocusReason);
            focused = true;
        }
    }
    // Else the focus stays on the page: left to Qt it would move on to whatever the page covers.
    if (focusInside && !focused)
        setFocus(Qt::OtherFocusReason);
}

// Makes the widget for one part, without a parent; rebuild() puts it into the column. The index is
// the part's place in m_content.parts, by which a pending diagram finds its part again when its
// layout arrives.
QWidget *ViewPageView::partView(const PageContent::Part &part, qsizetype index)
{
    const WindowTheme &theme = m_theme;
    if (const auto *md = std::get_if<PageContent::Markdown>(&part))
        return new MarkdownBlock(md->text, theme);

    if (const auto *problem = std::get_if<PageContent::Problem>(&part)) {
        auto *surface = new DSSurface(theme, 12);
        surface->setObjectName(QStringLiteral("problem"));
        auto *row = new QHBoxLayout(surface);
        row->setContentsMargins(surface->padding());
        row->setSpacing(6);
        row->addWidget(symbol(QStringLiteral("exclamationmark.triangle"), theme.secondary, 12));
        auto *text = label(problem->sentence, 11.5, theme.secondary);
        text->setWordWrap(true);
        row->addWidget(text, 1);
        return surface;
    }

    if (const auto *metrics = std::get_if<PageContent::Metrics>(&part)) {
        QList<QWidget *> tiles;
        for (int i = 0; i < metrics->metrics.size(); ++i) {
            const PageContent::Metric &m = metrics->metrics[i];
            auto *tile = new DSSurface(theme, 12);
            tile->setObjectName(QStringLiteral("metric:") + QString::number(m.id));
            auto *v = new QVBoxLayout(tile);
            v->setContentsMargins(tile->padding());
            v->setSpacing(6);
            auto *head = new QHBoxLayout;
            head->setSpacing(4);
            const QColor tone = toneColor(m.tone, theme);
            // An icon name the symbol set doesn't have is left out, and the label starts the row.
            if (m.icon && SymbolSet::has(*m.icon))
                head->addWidget(symbol(*m.icon, tone, 11));
            head->addWidget(label(m.label, 12, theme.secondary, QFont::Medium), 1);
            v->addLayout(head);
            auto *value = new QLabel(m.value);
            value->setObjectName(QStringLiteral("value"));
            value->setFont(dsFont(DS::TextStyle::metric));
            QPalette p = value->palette();
            // The accent tone colours only the icon and the bar; the number takes its tone's
            // colour just for the other tones.
            p.setColor(QPalette::WindowText, m.tone == DS::Tone::accent ? theme.text : tone);
            value->setPalette(p);
            v->addWidget(value);
            if (m.progress)
                v->addWidget(new DSProgress(theme, m.progress->done, m.progress->total, m.tone));
            else
                v->addSpacing(4);
            tiles.append(tile);
        }
        // Tiles are 150 to 260 wide and 12 apart: a width of 480 holds three, as 3 * 150 + 2 * 12
        // = 474, while a fourth would need 636.
        return section(metrics->title, new TileGrid(tiles, 150, 260), theme);
    }

    if (const auto *todos = std::get_if<PageContent::Todos>(&part)) {
        auto *body = new QWidget;
        auto *v = new QVBoxLayout(body);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(8);
        auto open = [this](const PluginUI::Board::Card &c) {
            openCard(c);
        };
        if (todos->board.cards.isEmpty()) {
            auto *s = new DSSurface(theme, 12);
            auto *sv = new QVBoxLayout(s);
            sv->setContentsMargins(s->padding());
            sv->addWidget(makeEmpty(theme, tr("Nothing here")));
            v->addWidget(s);
        } else if (todos->display == u"summary") {
            v->addWidget(new PluginSummaryView(QString(), todos->board, theme, open, true, m_builtCompact));
        } else {
            // Any display value other than summary ends up here, an unknown one included. Only
            // this list is given onToggle; the summary can just open cards.
            v->addWidget(
                new PluginListView(QString(), todos->board, theme, m_callbacks.onToggle, open, true, m_builtCompact));
        }
        if (todos->more >= 1) {
            auto *more = label(tr("%1 more").arg(todos->more), 11.5, theme.secondary);
            more->setObjectName(QStringLiteral("more"));
            v->addWidget(more);
        }
        return section(todos->title, body, theme);
    }

    if (const auto *note = std::get_if<PageContent::Note>(&part)) {
        // The id and line are copied into the action, since setContent() can replace m_content
        // while this surface still waits to be deleted. For a part without an id the click does
        // nothing.
        auto *surface = new ClickSurface(theme, [this, id = note->id, line = note->line] {
            if (id && m_callbacks.onOpen)
                m_callbacks.onOpen(*id, line);
        });
        surface->setObjectName(QStringLiteral("note"));
        surface->setToolTip(tr("Open the note"));
        auto *v = new QVBoxLayout(surface);
        v->setContentsMargins(surface->padding());
        auto *text = new MarkdownBlock(note->text.isEmpty() ? QStringLiteral("_Empty_") : note->text, theme);
        v->addWidget(text);
        surface->watch(text);
        return section(note->title, surface, theme);
    }

    if (const auto *add = std::get_if<PageContent::Add>(&part)) {
        auto *field
            = new AddField(theme, add->placeholder, [this, note = add->note, under = add->under](const QString &t) {
                  const std::optional<QString> problem
                      = AgentViews::add(t, note, under, AgentStore::get().undoManager());
                  // The banner that says why draws the page anew: the text is back in its field there.
                  if (problem)
                      m_refusedAdd = t;
                  // Called on success too, then without a sentence.
                  if (m_callbacks.onProblem)
                      m_callbacks.onProblem(problem);
                  // Dropped only after the callback has returned: a rebuild inside it reads the
                  // text through typing(), while a later one must not find it again.
                  m_refusedAdd.reset();
                  return !problem;
              });
        field->setObjectName(QStringLiteral("add"));
        // The key by which carryOver() knows the field again. Note Plan with heading Today gives
        // Plan, a line break and #Today; without a heading nothing follows the break, so the two
        // stay distinct.
        m_adds.append({field, add->note + u'\n' + (add->under ? u'#' + *add->under : QString())});
        return section(add->title, field, theme);
    }

    if (const auto *actions = std::get_if<PageContent::Actions>(&part))
        return section(actions->title, actionsView(actions->items), theme);

    // The one alternative left. A new kind of part needs its own branch above this line, as
    // std::get throws when the part holds something else.
    const auto &diagram = std::get<PageContent::Diagram>(part);
    if (!diagram.pending)
        return diagramView(diagram);
    // Too large to lay out while the page is made: drawn when its plan comes, in place of this.
    auto *waiting = section(diagram.title, label(tr("Laying out the diagram\u2026"), 12, theme.secondary), theme);
    waiting->setObjectName(QStringLiteral("diagramPending"));
    QPointer<QWidget> held(waiting);
    AgentViews::layOut(*diagram.pending, waiting, [this, held, index, shown = m_contentCount](const DiagramLayout &l) {
        // The layout may arrive after a reload. Then the count differs, and the index could point
        // at another part or past the end, so the result is dropped.
        if (shown != m_contentCount || index >= m_content.parts.size())
            return;
        auto *done = std::get_if<PageContent::Diagram>(&m_content.parts[index]);
        // A rebuild of the same content leaves the count as it was and can ask for the layout a
        // second time; the first answer clears pending, and a later one stops here.
        if (!done || !done->pending)
            return;
        // Stored in the content itself, so that the next rebuild draws the diagram directly
        // instead of asking for its layout again.
        done->layout = l;
        done->pending.reset();
        QWidget *drawn = diagramView(*done);
        if (QWidget *parent = held->parentWidget(); parent && parent->layout()) {
            // replaceWidget() returns the old widget's layout item, which the caller has to
            // delete. The old widget itself remains a child of the column and is removed
            // separately.
            delete parent->layout()->replaceWidget(held, drawn);
            held->hide();
            held->deleteLater();
        } else {
            // With no layout to go into, the new widget has no parent that would ever delete it.
            delete drawn;
        }
    });
    return waiting;
}

QWidget *ViewPageView::diagramView(const PageContent::Diagram &diagram)
{
    const WindowTheme &theme = m_theme;
    auto *view = new DiagramView(
        diagram.layout, theme, [this](const QString &ref) { openNote(ref); }, 8);
    view->setObjectName(QStringLiteral("diagram"));
    if (!m_scrolls)
        return section(diagram.title, view, theme);
    // On a scrolling page the diagram gets a scroll area of its own, so that a wide one doesn't
    // push the column beyond the page, which has no horizontal bar.
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(view);
    // As tall as the diagram, which leaves nothing to scroll vertically. The height is read right
    // after construction, so DiagramView must have sized itself by then.
    scroll->setFixedHeight(view->height());
    scroll->viewport()->setAutoFillBackground(false);
    return section(diagram.title, scroll, theme);
}

QWidget *ViewPageView::actionsView(const QList<ViewSpec::Item> &items)
{
    QList<QWidget *> buttons;
    for (const ViewSpec::Item &item : items) {
        const QColor tone = toneColor(DS::Tone::named(item.tone ? item.tone : QStringLiteral("accent")), m_theme);
        auto *b = new ToneButton(buttonIcon(item), buttonTitle(item), tone);
        b->setObjectName(QStringLiteral("action:") + item.label);
        b->setToolTip(buttonHelp(item));
        // The item is copied into the handler: the list it comes from can be replaced by
        // setContent() while the old buttons still exist.
        connect(b, &QPushButton::clicked, this, [this, item] { perform(item); });
        buttons.append(b);
    }
    return new ActionRow(buttons);
}

QString ViewPageView::buttonIcon(const ViewSpec::Item &item)
{
    // The item's own icon wins when the symbol set has it; otherwise the action decides, and
    // doc.text serves note.open and everything else. An unknown icon on a view.open item thus
    // gives rectangle.stack.
    if (item.icon && SymbolSet::has(*item.icon))
        return *item.icon;
    if (item.action == QStringLiteral("agent.ask"))
        return QStringLiteral("paperplane");
    if (item.action == QStringLiteral("view.open"))
        return QStringLiteral("rectangle.stack");
    return QStringLiteral("doc.text");
}

QString ViewPageView::buttonTitle(const ViewSpec::Item &item) const
{
    // m_sent holds the label of the latest ask, and setContent() leaves it as it is, so the
    // changed title lasts through a reload. For a view created by an agent called Scout the button
    // then reads: Sent to Scout.
    if (m_sent == item.label)
        return tr("Sent to ") + (m_view.createdBy ? m_view.createdBy->agent : tr("the agent"));
    return item.label;
}

QString ViewPageView::buttonHelp(const ViewSpec::Item &item) const
{
    if (item.action == QStringLiteral("agent.ask"))
        return tr("Tells ") + (m_view.createdBy ? m_view.createdBy->agent : tr("the agent that made this view"))
            + tr(" (if it\u2019s listening)");
    return item.label;
}

// Runs the action of a clicked button. Failures found here go out as a sentence through onProblem;
// an action name other than the three below does nothing.
void ViewPageView::perform(const ViewSpec::Item &item)
{
    auto problem = [this](const std::optional<QString> &sentence) {
        if (m_callbacks.onProblem)
            m_callbacks.onProblem(sentence);
    };
    if (item.action == QStringLiteral("note.open")) {
        if (!item.note)
            return problem(noNote(QString()));
        openNote(*item.note);
    } else if (item.action == QStringLiteral("view.open")) {
        // The file is read now: a view deleted since the page was drawn is found missing here.
        if (!item.view || !AgentViews::isValidID(*item.view))
            return problem(viewGone);
        QFile file(AgentViews::fileOf(*item.view));
        // A file that opens but doesn't parse as a view counts as gone, just like one that can't
        // be opened.
        if (!file.open(QIODevice::ReadOnly) || !ViewSpec::fromJsonText(file.readAll()))
            return problem(viewGone);
        if (m_callbacks.onOpenView)
            m_callbacks.onOpenView(*item.view);
    } else if (item.action == QStringLiteral("agent.ask")) {
        AgentViews::ask(m_view, item);
        problem(std::nullopt);
        // Set before the rebuild, as buttonTitle() reads it there. The rebuild hides the clicked
        // button, whose deletion waits until this click has been handled.
        m_sent = item.label;
        rebuild();
    }
}

void ViewPageView::openNote(const QString &reference)
{
    // Looked up at the click rather than when the page was made, so a note that has gone since is
    // reported instead of opened.
    const auto found = AgentAPI::resolveNote(reference);
    if (!found) {
        if (m_callbacks.onProblem)
            m_callbacks.onProblem(noNote(reference));
        return;
    }
    if (m_callbacks.onOpen)
        m_callbacks.onOpen(found->id(), 0);
}

void ViewPageView::openCard(const PluginUI::Board::Card &card)
{
    // A card without a note, or whose note text isn't a valid id, gives the null id, and the click
    // does nothing. A card without a line passes 0.
    const QUuid id = card.note ? QUuid::fromString(*card.note) : QUuid();
    if (!id.isNull() && m_callbacks.onOpen)
        m_callbacks.onOpen(id, int(card.line.value_or(0)));
}
