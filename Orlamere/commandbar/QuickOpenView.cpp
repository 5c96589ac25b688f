/*
 * Shows the command bar over its parent and turns keys and clicks into signals, bus commands or
 * catalogue actions. Typing goes to the field, whose change handler calls refresh: the model
 * computes the sections, items flattens them, redraw lays them out and place sizes the panel.
 * Notes found by full text arrive later from a worker thread through rankTextLater and
 * refreshText. Navigation keys and shortcuts are caught by an event filter on the application and
 * go through handleKey, which first computes the rows again in full. m_index points into m_items,
 * and both the painted rows and the footer follow it. Closing passes through handBack, which sets
 * m_finished and takes the filter off.
 */
#include "commandbar/QuickOpenView.h"

#include <QApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "base/CommandBus.h"
#include "base/KeyPanels.h"
#include "commandbar/NoteAction.h"
#include "commandbar/ThemePreview.h"
#include "kitchen/NoteKind.h"
#include "notes/DateLabels.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "platform/TimingFile.h"
#include "platform/Workers.h"
#include "quicksearch/QuickSearch.h"
#include "search/SearchIndex.h"
#include "store/NoteStore.h"
#include "theme/SymbolSet.h"
#include "todos/WhenReader.h"
#include "ui/CardShadow.h"
#include "ui/Icons.h"
#include "ui/SearchHeader.h"
#include "ui/UiFont.h"
#include "ui/WindowTheme.h"

using Item = QuickOpenModel::Sections::Item;

namespace {

// One flag for the whole process: the constructor sets it, and handBack clears it, or the
// destructor when the bar goes without finishing.
bool barOpen = false;

// The bar's own thread: the names folded ahead of the first key, and the full-text rows, in order.
WorkerPool &barThread()
{
    static WorkerPool pool(QStringLiteral("command bar"), 1);
    return pool;
}

// Header and row heights plus the spacing make 24 and 36 per line, numbers that redraw repeats
// when it sizes the scroll area. Change them together.
constexpr int quickRowHeight = 34;
constexpr int quickHeaderHeight = 22;
constexpr int quickRowSpacing = 2;
constexpr int listPadding = 6;

QString symbolOrFallback(const QString &symbol)
{
    return SymbolSet::orElse(symbol, QStringLiteral("command"));
}

QString noteSymbol(const Note &note)
{
    return NoteKind::symbol(note);
}

} // namespace

// The rows of the bar, drawn in one widget: group headers and rows, the highlight following the
// pointer and the keys.
class QuickOpenRows : public QWidget
{
public:
    struct Line
    {
        int item = -1; // position in the flat list; -1 for a header
        QString header;
        // Stored with width 0: the width depends on the widget's, so rowRect and paintEvent work
        // it out when they need it.
        QRect rect;
    };

    // Mouse tracking delivers moves with no button held, which lets the highlight follow the
    // pointer.
    explicit QuickOpenRows(QuickOpenView *bar) : QWidget(bar), m_bar(bar) { setMouseTracking(true); }

    void setTheme(const Theme &theme) { m_theme = theme; }

    // Rows are numbered by counting through the groups, so the sizes must add up to the number of
    // items and follow their order. With one header and two rows, the header stands at 6, the rows
    // at 30 and 66, and the height is 102 - 2 + 6 = 106.
    void setRows(const QuickOpenModel::Sections &sections, const QList<Item> &items, const QStringList &headers,
                 const QList<int> &groupSizes)
    {
        m_sections = sections;
        m_items = items;
        m_lines.clear();
        int y = listPadding;
        int at = 0;
        for (int g = 0; g < headers.size(); ++g) {
            m_lines << Line{-1, headers[g], QRect(listPadding, y, 0, quickHeaderHeight)};
            y += quickHeaderHeight + quickRowSpacing;
            for (int i = 0; i < groupSizes[g]; ++i) {
                m_lines << Line{at++, QString(), QRect(listPadding, y, 0, quickRowHeight)};
                y += quickRowHeight + quickRowSpacing;
            }
        }
        m_contentHeight = y - quickRowSpacing + listPadding;
        setFixedHeight(std::max(m_contentHeight, 0));
        update();
    }

    QRect rowRect(int item) const
    {
        for (const Line &l : m_lines)
            if (l.item == item)
                return QRect(l.rect.left(), l.rect.top(), width() - 2 * listPadding, l.rect.height());
        // An item that isn't in the list gives an invalid rectangle, which redraw takes as a sign
        // not to scroll.
        return {};
    }

    // Only the height of the pointer counts, so the side margins belong to the row beside them.
    // Headers and the gaps between rows give -1.
    int itemAt(const QPoint &pos) const
    {
        for (const Line &l : m_lines)
            if (l.item >= 0 && pos.y() >= l.rect.top() && pos.y() < l.rect.top() + l.rect.height())
                return l.item;
        return -1;
    }

protected:
    void mouseMoveEvent(QMouseEvent *event) override
    {
        const int at = itemAt(event->position().toPoint());
        if (at >= 0 && at != m_bar->index())
            m_bar->setIndex(at);
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        const int at = itemAt(event->position().toPoint());
        if (event->button() == Qt::LeftButton && at >= 0 && at < m_items.size())
            m_bar->choose(m_items[at]);
    }

    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal dpr = devicePixelRatioF();
        const Theme &t = m_theme;
        const int w = width() - 2 * listPadding;
        QFont headerFont = uiFont(10.5, QFont::DemiBold);
        headerFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
        const QFont titleFont = uiFont(14, QFont::Medium);
        const QFont smallFont = uiFont(12);
        QFont shortcutFont = uiFont(12, QFont::Medium);
        const QFont dateFont = uiFont(11);
        for (const Line &l : m_lines) {
            const QRect r(l.rect.left(), l.rect.top(), w, l.rect.height());
            // Hover and key moves repaint often; lines outside the exposed area are skipped.
            if (!r.intersects(event->rect()))
                continue;
            if (l.item < 0) {
                p.setFont(headerFont);
                p.setPen(t.secondary());
                p.drawText(r.adjusted(10, 0, -10, -3), Qt::AlignLeft | Qt::AlignBottom, l.header.toUpper());
                continue;
            }
            const Item &item = m_items[l.item];
            const bool lit = l.item == m_bar->index();
            if (lit) {
                p.setPen(Qt::NoPen);
                p.setBrush(WindowTheme::faded(t.accent(), t.isDark() ? 0.24 : 0.13));
                p.drawRoundedRect(QRectF(r), 7, 7);
            }
            const QColor iconColor = lit ? t.accent() : t.secondary();
            const QRectF icon(r.left() + 10, r.top(), 18, r.height());
            // `x` and `right` are the two ends of the free space in the row. rightText pulls
            // `right` in by the text's width plus 8, leftText pushes `x` on by the width plus 10,
            // so the right-hand text must be drawn first for the title to know its room.
            qreal x = icon.right() + 10;
            qreal right = r.right() - 10;
            const auto drawSymbol = [&](const QString &symbol) {
                const QPixmap pm = Icons::pixmap(symbolOrFallback(symbol), iconColor, 14, dpr);
                p.drawPixmap(QPointF(icon.center().x() - 7, icon.center().y() - 7), pm);
            };
            const auto rightText = [&](const QString &text, const QFont &font) {
                if (text.isEmpty())
                    return;
                const QFontMetricsF m(font);
                const qreal tw = m.horizontalAdvance(text);
                p.setFont(font);
                p.setPen(t.secondary());
                p.drawText(QRectF(right - tw, r.top(), tw + 1, r.height()), Qt::AlignVCenter | Qt::AlignRight, text);
                right -= tw + 8;
            };
            const auto leftText = [&](const QString &text, const QFont &font, const QColor &color,
                                      Qt::TextElideMode mode, qreal maxWidth) {
                const QFontMetricsF m(font);
                // Once both ends have met, the room can be negative; it is held at zero before
                // eliding.
                const QString shown = m.elidedText(text, mode, std::max<qreal>(0, maxWidth));
                p.setFont(font);
                p.setPen(color);
                p.drawText(QRectF(x, r.top(), m.horizontalAdvance(shown) + 1, r.height()), Qt::AlignVCenter, shown);
                x += m.horizontalAdvance(shown) + 10;
            };
            if (const BarCommand *c = item.command()) {
                if (c->themeID) {
                    // The theme is resolved with the bar's own color scheme, as redraw does for
                    // the preview card, so the dot and the card show the same theme.
                    const Theme shown = Theme::resolve(*c->themeID, t.colorScheme());
                    ThemePreview::paintDot(p, icon, shown, t.separator());
                } else {
                    drawSymbol(c->symbol);
                }
                rightText(c->shortcut, shortcutFont);
                leftText(c->title, titleFont, t.text(), Qt::ElideRight, right - x);
            } else if (const QString *folder = item.folder()) {
                drawSymbol(QStringLiteral("folder"));
                // The last part of the path is the title and the rest stands grey beside it:
                // "Work/Clients/Anna" shows "Anna", then "Work/Clients". That second text is
                // elided on its left, so the nearest parent stays readable.
                const qsizetype slash = folder->lastIndexOf(u'/');
                leftText(slash < 0 ? *folder : folder->mid(slash + 1), titleFont, t.text(), Qt::ElideRight, right - x);
                if (slash > 0)
                    leftText(folder->left(slash), smallFont, t.secondary(), Qt::ElideLeft, right - x);
            } else if (const Note *n = item.note()) {
                drawSymbol(noteSymbol(*n));
                rightText(shortDateLabel(n->modified()), dateFont);
                const QString title = n->title().isEmpty() ? QStringLiteral("Untitled") : n->title();
                // The title takes the width it needs before the detail gets any. With 300 free and
                // a title 200 wide, the detail is left 300 - 210 = 90; a title wider than the
                // space is cut and leaves the detail nothing.
                const qreal titleRoom = std::min<qreal>(right - x, QFontMetricsF(titleFont).horizontalAdvance(title));
                leftText(title, titleFont, t.text(), Qt::ElideRight, titleRoom);
                const QString second = QuickOpenModel::noteDetail(*n, m_sections.snippets);
                if (!second.isEmpty())
                    leftText(second, smallFont, t.secondary(), Qt::ElideLeft, right - x);
            }
        }
    }

private:
    // The bar holds the index; this widget reads it while painting and reports hovers and clicks
    // back.
    QuickOpenView *m_bar;
    Theme m_theme = Theme::paper();
    QuickOpenModel::Sections m_sections;
    QList<Item> m_items;
    QList<Line> m_lines;
    int m_contentHeight = 0;
};

bool QuickOpenView::isOpen()
{
    return barOpen;
}

QuickOpenView::QuickOpenView(NoteStore &store, const Theme &theme, const QString &initialQuery,
                             const std::optional<QUuid> &current, QWidget *parent,
                             std::shared_ptr<QuickSearch::Memory> memory)
    : QWidget(parent)
    , m_store(store)
    , m_theme(theme)
    , m_current(current)
    , m_memory(memory ? std::move(memory) : QuickSearch::newMemory())
{
    // The names are kept from one bar to the next; a full-text answer belongs to the bar that
    // asked for it.
    QuickSearch::keep(*m_memory, nullptr);
    setObjectName(QStringLiteral("commandBar"));
    setAttribute(Qt::WA_StyledBackground, false);
    const Theme &t = m_theme;

    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("commandBarPanel"));
    m_panel->setFixedWidth(panelWidth);
    m_panel->setAttribute(Qt::WA_StyledBackground, true);
    // The id selector keeps the background and border on the panel itself; a rule without a
    // selector would reach its children as well.
    m_panel->setStyleSheet(
        QStringLiteral("#commandBarPanel { background: %1; border: 1px solid %2; border-radius: 12px; }")
            .arg(t.editorBG().name(QColor::HexArgb), t.separator().name(QColor::HexArgb)));

    auto *column = new QVBoxLayout(m_panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // A hairline in the separator color, used under the field, above the theme preview and above
    // the footer. HexArgb keeps the color's alpha, which the plain name would lose.
    const auto line = [&] {
        auto *l = new QWidget(m_panel);
        l->setFixedHeight(1);
        l->setAttribute(Qt::WA_StyledBackground, true);
        l->setStyleSheet(QStringLiteral("background: %1;").arg(t.separator().name(QColor::HexArgb)));
        return l;
    };

    const SearchHeader header = makeSearchHeader(m_panel, QStringLiteral("commandBarField"), 52, 16, 10, 18);
    m_symbol = header.symbol;
    m_symbol->setFixedWidth(18);
    m_field = header.field;
    QPalette fieldColors = m_field->palette();
    fieldColors.setColor(QPalette::Base, Qt::transparent);
    fieldColors.setColor(QPalette::Text, t.text());
    fieldColors.setColor(QPalette::PlaceholderText, t.secondary());
    fieldColors.setColor(QPalette::Highlight, WindowTheme::faded(t.accent(), 0.35));
    fieldColors.setColor(QPalette::HighlightedText, t.text());
    m_field->setPalette(fieldColors);
    m_field->setStyleSheet(QStringLiteral("background: transparent;"));
    column->addWidget(header.row);
    column->addWidget(line());

    // The body holds the empty message and the list side by side in one column; redraw shows
    // exactly one of the two.
    m_body = new QWidget(m_panel);
    auto *bodyColumn = new QVBoxLayout(m_body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(0);
    m_emptyRow = new QWidget(m_body);
    auto *emptyLayout = new QHBoxLayout(m_emptyRow);
    emptyLayout->setContentsMargins(18, 16, 18, 16);
    m_emptyText = new QLabel(m_emptyRow);
    m_emptyText->setWordWrap(true);
    m_createHint = new QLabel(m_emptyRow);
    for (QLabel *label : {m_emptyText, m_createHint}) {
        label->setFont(uiFont(12.5));
        label->setStyleSheet(QStringLiteral("color: %1;").arg(t.secondary().name(QColor::HexArgb)));
    }
    emptyLayout->addWidget(m_emptyText, 1);
    emptyLayout->addWidget(m_createHint);
    m_scroll = new QScrollArea(m_body);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area gives the rows widget its width, while setRows fixes its height; rows taller
    // than the area scroll.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_rows = new QuickOpenRows(this);
    m_rows->setTheme(t);
    m_scroll->setWidget(m_rows);
    bodyColumn->addWidget(m_emptyRow);
    bodyColumn->addWidget(m_scroll);
    column->addWidget(m_body);

    // This line and the box under it belong together: redraw shows or hides both, depending on
    // whether the highlighted row is a theme.
    m_previewLine = line();
    column->addWidget(m_previewLine);
    m_previewBox = new QWidget(m_panel);
    auto *previewLayout = new QVBoxLayout(m_previewBox);
    previewLayout->setContentsMargins(10, 10, 10, 10);
    m_preview = new ThemePreviewCard(t, m_previewBox);
    previewLayout->addWidget(m_preview);
    column->addWidget(m_previewBox);

    column->addWidget(line());
    auto *footerBox = new QWidget(m_panel);
    footerBox->setFixedHeight(28);
    auto *footerRow = new QHBoxLayout(footerBox);
    footerRow->setContentsMargins(14, 0, 14, 0);
    m_footerLeft = new QLabel(footerBox);
    m_footerRight = new QLabel(footerBox);
    for (QLabel *label : {m_footerLeft, m_footerRight}) {
        label->setFont(uiFont(11));
        label->setStyleSheet(QStringLiteral("color: %1;").arg(t.secondary().name(QColor::HexArgb)));
    }
    footerRow->addWidget(m_footerLeft);
    footerRow->addStretch(1);
    footerRow->addWidget(m_footerRight);
    column->addWidget(footerBox);

    // Coming up: the keyboard goes back where it was when the bar closes.
    barOpen = true;
    KeyPanels::setOpen(this, true);
    // Has to be read before the field takes the focus in the timer at the end, or the bar would
    // remember its own field.
    m_previousResponder = QApplication::focusWidget();
    m_query = initialQuery;
    // The text is set before textChanged is connected, so the handler doesn't run for it. That is
    // why m_query is set by hand and refresh is called explicitly below.
    m_field->setText(initialQuery);
    // Installed on the application, the filter sees a key before the widget it is meant for.
    // removeMonitor takes it off again, and m_monitor records that it is on.
    qApp->installEventFilter(this);
    m_monitor = true;

    // Each change of the text starts this timer again, so the reader is given the reminder's words
    // only after a pause of readPauseMs, not at every letter.
    m_reading.setSingleShot(true);
    m_reading.setInterval(readPauseMs);
    connect(&m_reading, &QTimer::timeout, this, [this] {
        if (const auto rest = QuickOpenModel::reminderRest(m_query))
            WhenReader::shared().consider(*rest);
    });
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &text) {
        // showActions and leaveActions change the text themselves and refresh afterwards; without
        // this test the rows would be computed twice.
        if (m_settingQuery)
            return;
        m_query = text;
        m_index = 0;
        m_notice.clear();
        m_reading.start();
        refresh();
        TimingFile::markInteraction(QStringLiteral("command bar rows"));
    });
    // When the reader has news, the rows are computed again, so a reminder row can swap its "…"
    // for a time.
    connect(&WhenReader::shared(), &WhenReader::changed, this, &QuickOpenView::refresh);
    if (parent)
        setGeometry(parent->rect());
    refresh();
    // An initial query doesn't pass through the change handler, so a reminder in it starts the
    // pause here.
    if (QuickOpenModel::reminderRest(m_query))
        m_reading.start();
    // The notes' names are folded on the bar's thread while the first key is still to come; a key
    // that comes first folds them itself.
    if (const std::optional<QList<Note>> notes = QuickSearch::namesWanted(*m_memory, m_store)) {
        // The version is read together with the list, so the names stay tied to the notes they
        // were made from. The worker gets only these copies; the bar and its memory are touched in
        // the posted function, and only if the bar still exists.
        const qint64 version = m_store.notesVersion();
        QPointer<QuickOpenView> self(this);
        barThread().start([self, notes = *notes, version] {
            std::shared_ptr<const NameTable> names = QuickSearch::makeNames(notes, version);
            Workers::post(qApp, [self, names] {
                if (self)
                    QuickSearch::keep(*self->m_memory, self->m_store, names);
            });
        });
    }
    // The focus is asked for once control is back in the event loop, when the creator has had its
    // chance to show the bar. A bar that finished in the meantime leaves the keyboard alone.
    QTimer::singleShot(0, this, [this] {
        if (!m_finished)
            m_field->setFocus(Qt::OtherFocusReason);
    });
}

QuickOpenView::~QuickOpenView()
{
    // Hidden from outside before it finished: the keyboard still goes back.
    if (!m_finished && m_previousResponder) {
        QPointer<QWidget> previous = m_previousResponder;
        // Setting the focus waits until this widget is gone. A window that is no longer active is
        // left alone, so the keyboard isn't pulled away from another one.
        QTimer::singleShot(0, previous, [previous] {
            if (previous && previous->window()->isActiveWindow())
                previous->setFocus(Qt::OtherFocusReason);
        });
    }
    removeMonitor();
    // A finished bar has already cleared the flag, and by now a newer bar may have set it;
    // clearing it again would report that one as closed.
    if (barOpen && !m_finished)
        barOpen = false;
    KeyPanels::setOpen(this, false);
}

void QuickOpenView::removeMonitor()
{
    if (!m_monitor)
        return;
    qApp->removeEventFilter(this);
    m_monitor = false;
}

void QuickOpenView::setQuery(const QString &query)
{
    m_field->setText(query);
    m_query = query;
}

// Redraws without computing the rows again, so hovering and arrow keys cost no search. The range
// isn't checked here: callers pass positions taken from the present list.
void QuickOpenView::setIndex(int index)
{
    if (m_index == index)
        return;
    m_index = index;
    redraw();
}

// Passes false for textLater, so this call waits for the full text; refresh passes true and takes
// what is there. handleKey uses this one because a key has to act on the complete list.
QuickOpenModel::Sections QuickOpenView::sections() const
{
    return QuickOpenModel::sections({m_query, m_actionsFor, m_current, false, m_memory.get()}, m_store,
                                    WhenReader::shared(), Clock::now());
}

// Gives a copy, so the note stays valid when the rows are replaced. An index past the end and a
// row that isn't a note both give none.
std::optional<Note> QuickOpenView::selectedNote() const
{
    if (m_index >= 0 && m_index < m_items.size())
        if (const Note *n = m_items[m_index].note())
            return *n;
    return std::nullopt;
}

// m_index is left as it is, so after the list shrinks it can lie past the end. selectedNote and
// redraw check the range, move wraps it and submit clamps it.
void QuickOpenView::refresh()
{
    // Typed text shows its rows at once: the notes found by full text join them once the index
    // has ranked the text on a thread of its own, so typing never waits for it.
    m_sections = QuickOpenModel::sections({m_query, m_actionsFor, m_current, true, m_memory.get()}, m_store,
                                          WhenReader::shared(), Clock::now());
    m_items = m_sections.items();
    redraw();
    if (m_sections.textPending)
        rankTextLater();
}

void QuickOpenView::refreshText()
{
    // Only the notes wait for the full text: the folders and commands of the same text stay.
    QuickOpenModel::addText(m_sections, {m_query, m_actionsFor, m_current, true, m_memory.get()}, m_store);
    m_items = m_sections.items();
    redraw();
    if (m_sections.textPending)
        rankTextLater();
}

// Each call takes a new number, which outdates the requests before it. With "n", "no" and "not"
// typed quickly, and the first already being ranked, the second is skipped on the worker, the
// third is ranked and the first one's answer is dropped. The counter is shared by pointer, because
// the worker may read it after the bar has gone.
void QuickOpenView::rankTextLater()
{
    const quint64 ticket = ++*m_textTicket;
    const std::shared_ptr<std::atomic<quint64>> latest = m_textTicket;
    const std::shared_ptr<const QuickSearch::TextQuestion> question = m_sections.question;
    if (!question)
        return;
    QPointer<QuickOpenView> self(this);
    barThread().start([=] {
        // A text typed over since is not ranked: the one typed last is.
        if (*latest != ticket)
            return;
        std::shared_ptr<const QuickSearch::TextAnswer> answer = QuickSearch::answerText(*question);
        Workers::post(qApp, [self, ticket, latest, answer] {
            // The number alone isn't enough: changing to a mode without full text, such as ">",
            // starts no new request, and only textPending tells that the answer is no longer
            // wanted. The answer must be kept in the memory before refreshText, which asks the
            // model again and finds it there.
            if (self && *latest == ticket && self->m_sections.textPending) {
                QuickSearch::keep(*self->m_memory, answer);
                self->refreshText();
                // Sized again once the panel's layout has taken in the new rows: no keystroke
                // brings them, so nothing else lays the panel out before it is drawn.
                QTimer::singleShot(0, self, [self] {
                    if (self)
                        self->place();
                });
            }
        });
    });
}

// Tests the modes in the same order as the model's sections, so the symbol agrees with the rows
// below it.
QString QuickOpenView::headerSymbol() const
{
    if (m_actionsFor)
        return QStringLiteral("bolt");
    if (m_query.startsWith(u'>'))
        return QStringLiteral("chevron.right");
    if (m_query.startsWith(u'#'))
        return QStringLiteral("number");
    return QStringLiteral("magnifyingglass");
}

QString QuickOpenView::placeholder() const
{
    if (m_actionsFor)
        return QStringLiteral("Actions for ") + m_actionsFor->title() + QStringLiteral("…");
    return QStringLiteral("Search notes, or type > for commands");
}

QString QuickOpenView::emptyText() const
{
    // Nothing is said to be missing before the full text has been searched.
    if (!m_sections.isEmpty() || m_sections.textPending)
        return {};
    if (QuickOpenModel::trimmed(m_query).toLower().startsWith(QLatin1String("remind")))
        return QStringLiteral("Type what to remember and when: \u201Cremind me call Anna tomorrow at 9\u201D");
    if (m_actionsFor)
        return QStringLiteral("No matching actions");
    if (m_query.startsWith(u'>'))
        return QStringLiteral("No matching commands");
    return QStringLiteral("No matching notes or commands");
}

// A notice comes before the usual hints and stays until the text is changed by typing.
std::pair<QString, QString> QuickOpenView::footer() const
{
    if (!m_notice.isEmpty())
        return {m_notice, QStringLiteral("esc to close")};
    if (m_actionsFor)
        return {QStringLiteral("↩ run · shortcuts work here"), QStringLiteral("esc back")};
    if (selectedNote())
        return {QStringLiteral("↩ open · Ctrl+K actions · Ctrl+↩ new note"), QStringLiteral("esc to close")};
    return {QStringLiteral("↩ open · Ctrl+↩ new note · > commands"), QStringLiteral("esc to close")};
}

// Brings every widget in line with m_sections, m_items and m_index without computing rows. Callers
// set these three first; the panel is sized last, once the visibility and height of its parts are
// settled.
void QuickOpenView::redraw()
{
    const Theme &t = m_theme;
    m_symbol->setPixmap(Icons::pixmap(symbolOrFallback(headerSymbol()), t.secondary(), 15, devicePixelRatioF()));
    m_field->setPlaceholderText(placeholder());

    const bool empty = m_sections.isEmpty();
    m_emptyRow->setVisible(empty);
    m_scroll->setVisible(!empty);
    if (empty) {
        const QString trimmed = QuickOpenModel::trimmed(m_query);
        const bool remindHint = trimmed.toLower().startsWith(QLatin1String("remind"));
        m_emptyText->setText(emptyText());
        const bool offerCreate = !remindHint && !m_actionsFor && !m_query.startsWith(u'>') && !trimmed.isEmpty();
        m_createHint->setVisible(offerCreate);
        m_createHint->setText(QStringLiteral("↩ Create \u201C") + trimmed + QStringLiteral("\u201D"));
    } else {
        QStringList headers;
        QList<int> sizes;
        // Groups without rows get no header. The order of headers and sizes must be that of
        // Sections::items, since setRows gives out item numbers by counting through them.
        const auto addCommands = [&] {
            if (m_sections.commands.isEmpty())
                return;
            headers << (m_actionsFor                   ? QStringLiteral("Actions · ") + m_actionsFor->title()
                            : m_query.startsWith(u'#') ? QStringLiteral("Tags")
                                                       : QStringLiteral("Commands"));
            sizes << int(m_sections.commands.size());
        };
        if (m_sections.commandsFirst)
            addCommands();
        if (!m_sections.folders.isEmpty()) {
            headers << QStringLiteral("Folders");
            sizes << int(m_sections.folders.size());
        }
        if (!m_sections.notes.isEmpty()) {
            headers << (QuickOpenModel::trimmed(m_query).isEmpty() ? QStringLiteral("Recent Notes")
                                                                   : QStringLiteral("Notes"));
            sizes << int(m_sections.notes.size());
        }
        if (!m_sections.commandsFirst)
            addCommands();
        m_rows->setRows(m_sections, m_items, headers, sizes);
        const int rows = int(m_items.size());
        // Two headers and five rows ask for 48 + 180 + 12 = 240, the 12 being the padding above
        // and below. Beyond maxListHeight the list scrolls.
        m_scroll->setFixedHeight(std::min(24 * int(headers.size()) + 36 * rows + 12, maxListHeight));
        const QRect lit = m_rows->rowRect(m_index);
        // The margin is half a row plus the padding, 17 + 6 = 23 around the row's center, so the
        // whole row comes into view and not just its middle.
        if (lit.isValid())
            m_scroll->ensureVisible(lit.center().x(), lit.center().y(), 0, lit.height() / 2 + listPadding);
    }

    // A highlighted theme row shows what the theme looks like.
    std::optional<QString> themeID;
    if (m_index >= 0 && m_index < m_items.size())
        if (const BarCommand *c = m_items[m_index].command())
            themeID = c->themeID;
    m_previewLine->setVisible(bool(themeID));
    m_previewBox->setVisible(bool(themeID));
    // Uses the same resolution as the dot in the row, so the automatic theme is previewed for the
    // bar's color scheme.
    if (themeID)
        m_preview->setTheme(Theme::resolve(*themeID, t.colorScheme()));
    const auto [left, right] = footer();
    m_footerLeft->setText(left);
    m_footerRight->setText(right);
    m_rows->update();
    place();
}

// The bar covers its parent entirely, and the panel takes the size its contents ask for now. Its
// top edge stays at topPadding, so a changing list grows or shrinks downwards and the field
// doesn't move under the typist.
void QuickOpenView::place()
{
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    m_panel->adjustSize();
    m_panel->move((width() - panelWidth) / 2, topPadding);
}

void QuickOpenView::resizeEvent(QResizeEvent *)
{
    m_panel->move((width() - panelWidth) / 2, topPadding);
}

// The dimmed backdrop and the panel's shadow are both drawn by the bar, the shadow from the
// panel's present place. When the panel moves or changes size the bar has to be repainted too,
// which eventFilter sees to.
void QuickOpenView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), WindowTheme::faded(Qt::black, m_theme.isDark() ? 0.35 : 0.18));
    paintCardShadow(p, QRectF(m_panel->geometry()), 12, 12, 28, m_theme.isDark() ? 0.5 : 0.22);
}

void QuickOpenView::mousePressEvent(QMouseEvent *event)
{
    // A click on the backdrop closes the bar.
    if (!m_panel->geometry().contains(event->position().toPoint()))
        finish();
}

bool QuickOpenView::handBack()
{
    // At most one choice goes back, however quickly keys and clicks follow each other.
    if (m_finished)
        return false;
    m_finished = true;
    barOpen = false;
    // With the filter off, the keys go their usual way again, even if the widget lives on for a
    // while.
    removeMonitor();
    m_reading.stop();
    return true;
}

// `closed` is emitted at once, while the focus and `then` wait for the next turn of the event
// loop. The timer hangs on the application and captures no member of the bar, so it still runs if
// the bar is deleted in answer to `closed`. The focus comes first, because `then` may be a command
// for the widget that had the keyboard.
void QuickOpenView::finish(const std::function<void()> &then)
{
    if (!handBack())
        return;
    QPointer<QWidget> previous = m_previousResponder;
    emit closed();
    QTimer::singleShot(0, qApp, [previous, then] {
        if (previous && previous->isVisible())
            previous->setFocus(Qt::OtherFocusReason);
        if (then)
            then();
    });
}

// Unlike finish, this neither emits `closed` nor gives the keyboard back, and the destructor won't
// either once m_finished is set: what happens to the focus is up to the receiver of `opened`. The
// same goes for create.
void QuickOpenView::open(const Note &note)
{
    if (handBack())
        emit opened(note.id());
}

void QuickOpenView::create(const QString &text)
{
    if (handBack())
        emit created(text);
}

// A folder for which the store has no location leaves the bar open and sends nothing. The path is
// copied into the function, which runs after the bar has handed the keyboard back.
void QuickOpenView::openFolder(const QString &path)
{
    const std::optional<QString> url = m_store.folderURL(path);
    if (!url)
        return;
    const QString target = QStringLiteral("favorite:folder:") + QDir::cleanPath(*url);
    finish([target] { sendCommand(target); });
}

void QuickOpenView::choose(const Item &item)
{
    if (const Note *n = item.note()) {
        open(*n);
    } else if (const QString *f = item.folder()) {
        openFolder(*f);
    } else if (const BarCommand *c = item.command()) {
        // An action row carries no work of its own. Its title leads back to the NoteAction, whose
        // command is then handed on.
        if (m_actionsFor) {
            for (const NoteAction &a : NoteAction::all(*m_actionsFor, m_store))
                if (a.title == c->title) {
                    runNoteAction(*m_actionsFor, a.command);
                    return;
                }
        }
        perform(*c);
    }
}

// "open" is handled here through the `opened` signal, just as when the note's own row is chosen;
// the other commands go to the owner by name.
void QuickOpenView::runNoteAction(const Note &note, const QString &command)
{
    if (command == QLatin1String("open")) {
        open(note);
        return;
    }
    // The owner hears the action once the bar has closed; the keyboard goes back after that.
    const QUuid id = note.id();
    finish();
    emit noteAction(id, command);
}

void QuickOpenView::perform(const BarCommand &command)
{
    if (const auto *prefill = std::get_if<BarCommand::Prefill>(&command.action)) {
        setQuery(prefill->text);
        m_index = 0;
        refresh();
        return;
    }
    // The context set by the owner is copied and the store filled in, so a function that runs
    // after the bar has gone doesn't depend on its members.
    BarContext context = m_context;
    context.store = &m_store;
    // A Write without a function counts as done and closes the bar. On failure only redraw is
    // called: rows, text and index stay as they were and the footer shows the reason.
    if (const auto *write = std::get_if<BarCommand::Write>(&command.action)) {
        // Written before the bar closes: what can't be written stays typed, with the reason.
        if (const std::optional<QString> failed = write->work ? write->work(context) : std::nullopt) {
            Platform::beep();
            m_notice = *failed;
            redraw();
            return;
        }
        finish();
        return;
    }
    // Copied, because the rows this command belongs to may no longer exist when the posted
    // function runs.
    const BarCommand chosen = command;
    finish([chosen, context] { chosen.run(context); });
}

// The typed text is put aside for leaveActions, and the field starts empty so that it filters the
// actions. m_settingQuery keeps the change handler out meanwhile; setQuery still updates m_query,
// and refresh runs once at the end.
void QuickOpenView::showActions(const Note &note)
{
    m_queryBeforeActions = m_query;
    m_actionsFor = note;
    m_settingQuery = true;
    setQuery(QString());
    m_settingQuery = false;
    m_index = 0;
    refresh();
}

// Restores the text from before and then, in the next turn of the event loop, puts the highlight
// back on the note the actions were for. If that note is no longer among the rows, the first row
// stays highlighted.
void QuickOpenView::leaveActions()
{
    if (!m_actionsFor)
        return;
    const QUuid id = m_actionsFor->id();
    m_actionsFor.reset();
    m_settingQuery = true;
    setQuery(m_queryBeforeActions);
    m_settingQuery = false;
    m_index = 0;
    refresh();
    QPointer<QuickOpenView> self(this);
    QTimer::singleShot(0, this, [self, id] {
        if (!self)
            return;
        self->refresh();
        const QString want = QStringLiteral("note:") + id.toString(QUuid::WithoutBraces).toUpper();
        for (int i = 0; i < self->m_items.size(); ++i)
            if (self->m_items[i].id() == want) {
                self->setIndex(i);
                break;
            }
    });
}

void QuickOpenView::move(int step)
{
    const int n = int(m_items.size());
    if (n == 0)
        return;
    // Wraps at both ends. With 3 rows, a step up from 0 gives (-1 % 3 + 3) % 3 = 2, and a step
    // down from 2 gives 0; the added `n` is needed because % keeps the sign of a negative number.
    setIndex(((m_index + step) % n + n) % n);
}

// In the actions of a note only a highlighted row can be submitted, and Ctrl+Return does nothing.
// Elsewhere Ctrl+Return creates a note from the typed text even when rows match, and a plain
// Return prefers the rows.
void QuickOpenView::submit(bool commandHeld)
{
    if (m_actionsFor) {
        if (commandHeld || m_index < 0 || m_index >= m_items.size())
            return;
        if (const BarCommand *c = m_items[m_index].command())
            for (const NoteAction &a : NoteAction::all(*m_actionsFor, m_store))
                if (a.title == c->title) {
                    runNoteAction(*m_actionsFor, a.command);
                    return;
                }
        return;
    }
    if (commandHeld) {
        QString text = m_query;
        // The ">" selects the command mode and isn't part of the new note's text.
        if (text.startsWith(u'>'))
            text = text.mid(1);
        create(QuickOpenModel::trimmed(text));
        return;
    }
    if (!m_items.isEmpty()) {
        // An index past the end takes the last row: 7 with five rows chooses row 4.
        choose(m_items[std::min<int>(m_index, int(m_items.size()) - 1)]);
        return;
    }
    const QString trimmed = QuickOpenModel::trimmed(m_query);
    if (m_query.startsWith(u'>') || m_query.startsWith(u'#') || trimmed.isEmpty())
        return;
    create(trimmed);
}

// Decides which keys are claimed from menus and shortcuts, and must agree with handleKey: a key
// handled there but missing here could be taken by a menu before it arrives. It looks at the rows
// as they are drawn, without computing them again.
bool QuickOpenView::isOurKey(QKeyEvent *event) const
{
    // The mask drops flags such as the keypad's, so Enter and the arrows of the keypad count as
    // unmodified.
    const Qt::KeyboardModifiers mods
        = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const std::optional<Note> target = m_actionsFor ? m_actionsFor : selectedNote();
    if (target && NoteAction::matching(event->keyCombination(), *target, m_store))
        return true;
    switch (event->key()) {
    case Qt::Key_Down:
    case Qt::Key_Up: return mods == Qt::NoModifier;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape: return true;
    case Qt::Key_K: return mods == Qt::ControlModifier;
    case Qt::Key_Tab: return mods == Qt::NoModifier && !m_actionsFor && selectedNote();
    default: return false;
    }
}

// Answers true when the key is used up; with false it goes on to the field. A letter typed plain
// or with Shift returns before the full search, while Ctrl+K or an arrow key passes through it.
bool QuickOpenView::handleKey(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods
        = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Typed text is the field's: its change computes the rows once.
    const bool navigation = event->key() == Qt::Key_Down || event->key() == Qt::Key_Up || event->key() == Qt::Key_Return
        || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape || event->key() == Qt::Key_Tab;
    if (!navigation && !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    // The rows as they stand now, full-text notes included: the keys act on every row.
    m_sections = sections();
    m_items = m_sections.items();
    redraw();
    const std::optional<Note> target = m_actionsFor ? m_actionsFor : selectedNote();
    // The note's own shortcuts come before the bar's keys below, both for the highlighted note and
    // while its actions are shown.
    if (target)
        if (const auto action = NoteAction::matching(event->keyCombination(), *target, m_store)) {
            runNoteAction(*target, action->command);
            return true;
        }
    switch (event->key()) {
    case Qt::Key_Down:
        if (mods != Qt::NoModifier)
            return false;
        move(1);
        return true;
    case Qt::Key_Up:
        if (mods != Qt::NoModifier)
            return false;
        move(-1);
        return true;
    case Qt::Key_Return:
    // Only Ctrl by itself means a new note; Return with Shift, or with Ctrl and Shift, acts like a
    // plain Return.
    case Qt::Key_Enter: submit(mods == Qt::ControlModifier); return true;
    case Qt::Key_K:
        if (mods != Qt::ControlModifier)
            return false;
        // Ctrl+K goes back and forth between a note and its actions. With no note highlighted it
        // closes the bar.
        if (m_actionsFor)
            leaveActions();
        else if (const auto note = selectedNote())
            showActions(*note);
        else
            finish();
        return true;
    case Qt::Key_Tab:
        if (mods != Qt::NoModifier || m_actionsFor)
            return false;
        if (const auto note = selectedNote()) {
            showActions(*note);
            return true;
        }
        return false;
    case Qt::Key_Escape:
        // Escape goes back one level at a time: from the actions to the search, then out of the
        // bar.
        if (m_actionsFor)
            leaveActions();
        else
            finish();
        return true;
    default: return false;
    }
}

// Called for every object of the application, so most of it is about letting events pass.
// Answering true stops the event there, and the widget it was meant for doesn't see it.
bool QuickOpenView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_panel && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        // The panel's shadow reaches past it: what a panel shrinking uncovers is only its own old
        // place, and the old shadow below it would stay on the backdrop.
        update();
        return false;
    }
    // The bar isn't in a layout of its parent, so it follows the parent's size here; its own
    // resizeEvent then centers the panel again.
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        return false;
    }
    if (!m_monitor || m_finished)
        return false;
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    // Keys of other windows (a post-it, a note window) are theirs.
    auto *widget = qobject_cast<QWidget *>(watched);
    // Qt gives a key to the native window object before the widget with the focus. The cast turns
    // the former away, so one press isn't handled twice.
    if (!widget || widget->window() != window())
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (event->type() == QEvent::ShortcutOverride) {
        // Claim the key from the menus and the application's shortcuts; the press follows.
        if (isOurKey(key)) {
            event->accept();
            return true;
        }
        return false;
    }
    return handleKey(key);
}
