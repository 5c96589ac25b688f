/*
 * Shows one note as a small coloured card with a drag strip, an editor and a resize corner.
 * refresh() looks the note up by its key and chooses between the editor and a message, while
 * applyStyle() recolours everything from the board's colour and the system scheme; store, board
 * and settings signals call them again. Typing goes to the store at once and is marked pending
 * until hiding, closing or destruction flushes it. Hover decides which strip buttons show, and is
 * tracked through an application-wide event filter because child widgets cover most of the card.
 */
#include "postitwindows/PostItView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include "editor/EditorView.h"
#include "editor/MarkdownTextView.h"
#include "platform/Defaults.h"
#include "postits/PostItBoard.h"
#include "reminders/TaskReveal.h"
#include "store/NoteStore.h"
#include "store/ResidentBodies.h"
#include "theme/EditorStyle.h"
#include "theme/SystemAppearance.h"
#include "ui/Icons.h"
#include "ui/UiFont.h"
#include "ui/WindowPlacement.h"
#include "ui/WindowTheme.h"

namespace {

// Draws 20 by 20 device pixels at ratio 2, so the painter works in a 10 by 10 space that the
// circle fills exactly.
QIcon dot(const QColor &color)
{
    QPixmap pm(20, 20);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QRectF(0, 0, 10, 10));
    return QIcon(pm);
}

QToolButton *button(QWidget *parent, const QString &tip)
{
    auto *b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setFixedSize(18, 18);
    b->setToolTip(tip);
    b->setCursor(Qt::ArrowCursor);
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; }"
                                    "QToolButton::menu-indicator { image: none; width: 0; }"));
    return b;
}

// The strip drags its window; the desktop moves it, so Wayland and X11 behave alike.
class DragStrip : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // The native window handle doesn't exist until the window has been created, hence the test
        // before asking the desktop to move it.
        if (event->button() == Qt::LeftButton && window()->windowHandle())
            window()->windowHandle()->startSystemMove();
    }
};

// The corner by which a post-it is resized.
class ResizeGrip : public QWidget
{
public:
    explicit ResizeGrip(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(14, 14);
        setCursor(Qt::SizeFDiagCursor);
    }
    QColor color;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && window()->windowHandle())
            window()->windowHandle()->startSystemResize(Qt::BottomEdge | Qt::RightEdge);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(color, 1.2));
        // Two parallel diagonals, the second 4 further into the corner. At 14 by 14 they run from
        // (11, 4) to (4, 11) and from (11, 8) to (8, 11).
        for (int i = 0; i < 2; ++i)
            p.drawLine(QPointF(width() - 3, 4 + i * 4), QPointF(4 + i * 4, height() - 3));
    }
};

} // namespace

// One table for all post-it views, from key to the note last shown under it. refresh() fills it,
// and entries stay when a view goes away. Callers get the table itself, so they can change it.
QHash<QString, QUuid> &PostItView::noteIDs()
{
    static QHash<QString, QUuid> ids;
    return ids;
}

// Builds the widgets first, then the connections, and only then runs applyStyle(), setHover() and
// refresh(), which use nearly every widget made here. A new child they touch has to be created
// before those calls.
PostItView::PostItView(const QString &key, NoteStore &store, PostItBoard &board, QWidget *parent)
    : QWidget(parent)
    , m_key(key)
    , m_store(store)
    , m_board(board)
{
    setObjectName(QStringLiteral("postItView"));
    setMouseTracking(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_strip = new DragStrip(this);
    m_strip->setFixedHeight(stripHeight);
    auto *row = new QHBoxLayout(m_strip);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    m_title = new QLabel(m_strip);
    m_title->setFont(uiFont(11, QFont::DemiBold));
    // Presses on the title fall through to the strip, so the window can be dragged by its title as
    // well.
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Keeps a note title that looks like HTML from being rendered as markup.
    m_title->setTextFormat(Qt::PlainText);
    m_colorButton = button(m_strip, QStringLiteral("Colour"));
    m_colorButton->setPopupMode(QToolButton::InstantPopup);
    m_openButton = button(m_strip, QStringLiteral("Open in Tobu"));
    m_closeButton = button(m_strip, QStringLiteral("Close (the note stays)"));
    row->addWidget(m_title, 1);
    row->addSpacing(4);
    row->addWidget(m_colorButton);
    row->addWidget(m_openButton);
    row->addWidget(m_closeButton);
    column->addWidget(m_strip);

    auto *content = new QWidget(this);
    m_stack = new QStackedLayout(content);
    // theme() reads the key and the board, which the initialiser list has already set.
    m_editor = new EditorView(EditorStyle::forPostIt(theme(), Defaults::standard()), content);
    m_editor->setMinimumHeight(70);
    // A post-it is narrow: its text takes all but a small inset, with no column to centre.
    m_editor->textView()->setFixedInset(QSizeF(14, 6));
    // Its link pickers and links read the library the post-it's note is in.
    m_editor->textView()->setStore(&m_store);
    m_message = new QLabel(content);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setFont(uiFont(12));
    m_stack->addWidget(m_editor);
    m_stack->addWidget(m_message);
    column->addWidget(content, 1);

    // Kept out of the layouts so that it can lie over the editor; resizeEvent() puts it in its
    // corner.
    m_grip = new ResizeGrip(this);

    buildColorMenu();
    connect(m_openButton, &QToolButton::clicked, this, &PostItView::openInMainWindow);
    connect(m_closeButton, &QToolButton::clicked, this, &PostItView::closePostIt);
    connect(m_editor, &EditorView::edited, this, &PostItView::edited);
    connect(&m_store, &NoteStore::changedForViews, this, &PostItView::refresh);
    connect(&m_store, &NoteStore::isLoadingChanged, this, &PostItView::refresh);
    connect(&m_store, &NoteStore::libraryChanged, this, &PostItView::refresh);
    connect(&m_board, &PostItBoard::spotsChanged, this, &PostItView::applyStyle);
    // Any setting may change here, but only those that affect the editor's style are worth a
    // restyle.
    connect(&Defaults::standard(), &Defaults::changed, this, [this](const QString &k) {
        if (EditorStyle::isStyleKey(k))
            applyStyle();
    });
    connect(&SystemAppearance::shared(), &SystemAppearance::colorSchemeChanged, this, &PostItView::applyStyle);
    // The pointer over the editor still counts as over the post-it.
    qApp->installEventFilter(this);
    applyStyle();
    setHover(false);
    refresh();
}

// Undoes what outlives the widget: the application-wide filter, typing not yet flushed, and the
// hold on the note's body. The flush comes before the body is released.
PostItView::~PostItView()
{
    qApp->removeEventFilter(this);
    if (m_pending)
        m_store.flushTyping();
    resident(std::nullopt);
}

// Searches the board's spots on each call, so no copy can go stale; a key without a spot is
// yellow.
PostItColor PostItView::color() const
{
    for (const PostItBoard::Spot &s : m_board.spots())
        if (s.key == m_key)
            return s.color;
    return PostItColor::yellow;
}

Theme PostItView::theme() const
{
    return color().theme(WindowTheme::systemScheme() == ColorScheme::dark);
}

QString PostItView::title() const
{
    return m_title->text();
}

// Empty while the editor is in front, even though the label may still hold an earlier message.
QString PostItView::message() const
{
    return m_stack->currentWidget() == m_message ? m_message->text() : QString();
}

// Asks for visibility relative to this view, so the answer is right even while the window itself
// isn't on screen.
QStringList PostItView::controls() const
{
    QStringList shown;
    if (m_colorButton->isVisibleTo(this))
        shown << QStringLiteral("colour");
    if (m_openButton->isVisibleTo(this))
        shown << QStringLiteral("open");
    if (m_closeButton->isVisibleTo(this))
        shown << QStringLiteral("close");
    return shown;
}

void PostItView::setHover(bool hover)
{
    m_hover = hover;
    m_colorButton->setVisible(hover);
    m_closeButton->setVisible(hover);
    // Opening needs a note on show, so this button stays hidden beside a message. That makes the
    // result depend on m_shown as well as on the pointer.
    m_openButton->setVisible(hover && m_shown.has_value());
}

void PostItView::buildColorMenu()
{
    // QToolButton doesn't take ownership of a menu, so the button is made its parent to have it
    // deleted along with it.
    auto *menu = new QMenu(m_colorButton);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        // Refilled at each opening, so the check mark follows a colour changed since the last
        // time.
        menu->clear();
        const PostItColor current = color();
        for (PostItColor c : PostItColor::allCases()) {
            QAction *a = menu->addAction(
                Icons::icon(c == current ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                            c.swatch().darker(c == current ? 160 : 115)),
                c.title());
            // Only the board is told; this view restyles itself when spotsChanged arrives.
            connect(a, &QAction::triggered, this, [this, c] { m_board.setColor(m_key, c); });
        }
    });
    m_colorButton->setMenu(menu);
}

// Icons, style sheets and the grip hold fixed colours, so each is made anew from the current
// theme. The card's background needs only the repaint at the end, as paintEvent() asks for the
// theme itself.
void PostItView::applyStyle()
{
    const Theme t = theme();
    m_editor->applyStyle(EditorStyle::forPostIt(t, Defaults::standard()));
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(WindowTheme::faded(t.text(), 0.55).name(QColor::HexArgb)));
    m_message->setStyleSheet(QStringLiteral("color: %1;").arg(t.muted().name(QColor::HexArgb)));
    m_colorButton->setIcon(dot(t.accent()));
    m_colorButton->setIconSize(QSize(10, 10));
    const QColor ink = WindowTheme::faded(t.text(), 0.6);
    m_openButton->setIcon(Icons::icon(QStringLiteral("arrow.up.forward.app"), ink, 10));
    m_closeButton->setIcon(Icons::icon(QStringLiteral("xmark"), ink, 10));
    // The cast holds because the constructor only ever puts a ResizeGrip in m_grip.
    static_cast<ResizeGrip *>(m_grip)->color = WindowTheme::faded(t.text(), 0.3);
    m_grip->update();
    update();
}

// Moves this view's single hold in the store's resident bodies. Going from note A to note B
// releases A and keeps B; an empty id only releases. Every change of the hold has to go through
// here, or keep and release stop matching.
void PostItView::resident(const std::optional<QUuid> &id)
{
    // refresh() passes the same id again and again; without this return each pass would release
    // and retake the hold.
    if (m_resident == id)
        return;
    if (m_resident)
        m_store.residentBodies().release(*m_resident);
    m_resident = id;
    if (id)
        m_store.residentBodies().keep(*id);
}

// Brings the view in line with the store, and may run at any time and repeatedly. An unlocked note
// whose text loads goes into the editor; anything else clears m_shown, gives up the resident body
// and shows a message.
void PostItView::refresh()
{
    const std::optional<Note> note = m_board.note(m_key, m_store);
    m_title->setText(note && !note->title().isEmpty() ? note->title() : QStringLiteral("Post-it"));
    std::optional<QString> text;
    // Text stays empty for a locked note, which sends it to the message branch below.
    if (note && !note->isLocked())
        text = note->loadText(true);
    if (note && text) {
        m_shown = note->id();
        resident(note->id());
        m_editor->update(note->id(), *text, note->fileURL());
        m_stack->setCurrentWidget(m_editor);
        noteIDs().insert(m_key, note->id());
    } else {
        m_shown.reset();
        resident(std::nullopt);
        // A sealed note is never shown or edited here: its stored text is the locked form.
        m_message->setText(note && note->isLocked()  ? tr("This note is locked.")
                               : m_store.isLoading() ? tr("Opening…")
                                                     : tr("This note is gone."));
        m_stack->setCurrentWidget(m_message);
    }
    // The pointer hasn't moved, but m_shown may have changed, and with it whether the open button
    // belongs on the strip.
    setHover(m_hover);
}

// Hands each edit to the store's typing path and notes that a flush is owed. hideEvent() and
// closePostIt() clear the mark when they flush.
void PostItView::edited(const QUuid &id)
{
    m_pending = true;
    m_store.updateTextWhileTyping(id, m_editor->text());
}

void PostItView::hideEvent(QHideEvent *event)
{
    // A hidden post-it leaves nothing typed unwritten.
    if (m_pending) {
        // Hiding again without new typing then skips both the flush and the save.
        m_pending = false;
        m_store.flushTyping();
        m_store.saveNow();
    }
    QWidget::hideEvent(event);
}

void PostItView::openInMainWindow()
{
    // Beside a message there is no note id to reveal.
    if (!m_shown)
        return;
    // The main window is recognised by its object name, so renaming that object would leave it
    // where it is.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("main"))
            WindowPlacement::bringToFront(w);
    TaskReveal::shared().post(*m_shown, 0);
}

// Typed text is flushed before the board is asked to close the post-it, so the board works with a
// store that already has it.
void PostItView::closePostIt()
{
    if (m_pending) {
        m_pending = false;
        m_store.flushTyping();
    }
    m_board.close(m_key, m_store);
}

void PostItView::focusEditor()
{
    // Does nothing while a message covers the editor.
    if (m_stack->currentWidget() == m_editor)
        m_editor->focusEditor(false);
}

void PostItView::enterEvent(QEnterEvent *event)
{
    setHover(true);
    QWidget::enterEvent(event);
}

void PostItView::leaveEvent(QEvent *event)
{
    // Leaving is judged by where the pointer is, not by the event alone: if it is still inside the
    // card, the buttons stay.
    if (!rect().contains(mapFromGlobal(QCursor::pos())))
        setHover(false);
    QWidget::leaveEvent(event);
}

// Sees every event of the application but reacts only to the pointer entering or leaving a widget
// inside this view. That catches a pointer that goes from the editor straight out of the window.
bool PostItView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
        // Objects that aren't widgets get these events too; the cast gives null for them.
        auto *w = qobject_cast<QWidget *>(watched);
        if (w && w != this && isAncestorOf(w)) {
            const bool inside = rect().contains(mapFromGlobal(QCursor::pos()));
            if (inside != m_hover)
                setHover(inside);
        }
    }
    // False lets the event go on to its receiver, which matters for a filter on the whole
    // application.
    return false;
}

void PostItView::paintEvent(QPaintEvent *)
{
    const Theme t = theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, so the border of width 1 fills whole pixels: at a width of 240 its left and
    // right lines are centred on 0.5 and 239.5.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(r, radius, radius);
    p.fillPath(shape, t.editorBG());
    p.save();
    // The strip's tint is a plain rectangle; the clip cuts its top corners to the card's rounding.
    p.setClipPath(shape);
    p.fillRect(QRectF(0, 0, width(), stripHeight), WindowTheme::faded(t.accent(), 0.1));
    // The clip has to go before the border is drawn, since it would cut off the outer half of the
    // line.
    p.restore();
    p.setPen(QPen(WindowTheme::faded(t.accent(), 0.18), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
}

void PostItView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Leaves a margin of 4 to the right and below: in a view of 240 by 200 the grip of 14 lands at
    // (222, 182).
    m_grip->move(width() - m_grip->width() - 4, height() - m_grip->height() - 4);
    // Siblings overlap this corner, and the grip gets its presses only while it lies on top.
    m_grip->raise();
}
