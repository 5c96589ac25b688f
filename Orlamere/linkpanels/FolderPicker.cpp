/*
 * Covers the parent widget with a dimmed layer and a card, where typing narrows a list of folder
 * paths and a key or click chooses one. Typed text is turned into m_rows, and the row widget
 * paints and hit-tests straight from that list and the picker's index. The keyboard stays in the
 * text field, so an event filter there handles the arrows, Return and Escape. Choosing a row only
 * emits a signal and leaves the picker showing, whereas Escape and a click outside the card hide
 * it first and then report it closed.
 */
#include "linkpanels/FolderPicker.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "base/KeyPanels.h"
#include "links/LinkCandidates.h"
#include "search/FuzzyMatch.h"
#include "ui/CardShadow.h"
#include "ui/CaretPanel.h"
#include "ui/Icons.h"
#include "ui/SearchHeader.h"
#include "ui/UiFont.h"

namespace {
// Counted in the list's height, in the row positions and in the scroll margin, so the three stay
// in step.
constexpr int listInset = 6;
// Eleven rows need 2 * 6 + 11 * 30 = 342, so the list starts to scroll at the eleventh row.
constexpr int listMaxHeight = 340;
} // namespace

// The folder rows, drawn in the card's scroll area.
class FolderPickerRows : public QWidget
{
public:
    // Made without a parent because the scroll area takes ownership in setWidget.
    explicit FolderPickerRows(FolderPicker *picker) : QWidget(nullptr), m_picker(picker)
    {
        // A click on a row must not take the keyboard from the search field.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
    }

    QSize sizeHint() const override
    {
        // Three rows give 12 + 90 = 102 pixels.
        return QSize(FolderPicker::cardWidth, 2 * listInset + int(m_picker->m_rows.size()) * FolderPicker::rowHeight);
    }

    QRect rowRect(int row) const
    {
        return QRect(listInset, listInset + row * FolderPicker::rowHeight, width() - 2 * listInset,
                     FolderPicker::rowHeight);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        const WindowTheme &theme = m_picker->m_theme;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QStringList &rows = m_picker->m_rows;
        for (int i = 0; i < rows.size(); ++i) {
            const QRect r = rowRect(i);
            // Skips rows outside the area to repaint, which spares most of the work in a long
            // scrolled list.
            if (!r.intersects(event->rect()))
                continue;
            const QString &path = rows[i];
            const bool lit = i == m_picker->m_index;
            if (lit) {
                p.setPen(Qt::NoPen);
                p.setBrush(WindowTheme::faded(theme.accent, theme.isDark ? 0.25 : 0.14));
                p.drawRoundedRect(r, 7, 7);
            }
            const QRectF content = QRectF(r).adjusted(10, 0, -10, 0);
            const qreal cy = content.center().y();
            const QString symbol
                = path.isEmpty() ? QStringLiteral("folder.fill.badge.person.crop") : QStringLiteral("folder.fill");
            p.drawPixmap(QPointF(content.left(), cy - 6),
                         Icons::pixmap(symbol, WindowTheme::faded(theme.accent, 0.85), 12, devicePixelRatioF()));
            qreal x = content.left() + 12 + 8;
            const bool current = m_picker->isCurrent(path);
            // For "a/b/c" the last slash is at 3, giving the name "c" and the parent "a/b". A
            // plain "Work" gives -1, so the name is the whole path and no parent is drawn.
            const int slash = int(path.lastIndexOf(u'/'));
            const QString name = path.isEmpty() ? m_picker->m_rootName : path.mid(slash + 1);
            const QFont nameFont = uiFont(13, lit ? QFont::DemiBold : QFont::Normal);
            const QFontMetricsF nameMetrics(nameFont);
            const QFont smallFont = uiFont(10.5);
            const QFontMetricsF smallMetrics(smallFont);
            const QString mark = current ? FolderPicker::tr("current") : QString();
            const qreal markWidth = mark.isEmpty() ? 0 : smallMetrics.horizontalAdvance(mark);
            // Room for the "current" mark is set aside first, so a long name is cut before it runs
            // into the mark.
            const qreal right = content.right() - (markWidth > 0 ? markWidth + 8 : 0);
            p.setFont(nameFont);
            p.setPen(WindowTheme::faded(theme.listText, current ? 0.45 : 1));
            const QString shownName = nameMetrics.elidedText(name, Qt::ElideRight, right - x);
            // Centres the text on the row: with an ascent of 12 and a descent of 4 the baseline
            // lies 4 below the middle, and the text reaches 8 to either side.
            p.drawText(QPointF(x, cy + (nameMetrics.ascent() - nameMetrics.descent()) / 2), shownName);
            x += nameMetrics.horizontalAdvance(shownName) + 8;
            // The parent gets only the width the name left over, and is dropped when there is
            // none.
            if (slash > 0 && x < right) {
                const QFont parentFont = uiFont(11);
                const QFontMetricsF parentMetrics(parentFont);
                p.setFont(parentFont);
                p.setPen(theme.listMuted);
                // Cut on the left, so the folder nearest to the name stays readable.
                p.drawText(
                    QPointF(x, cy + (parentMetrics.ascent() - parentMetrics.descent()) / 2),
                    parentMetrics.elidedText(LinkCandidates::folderLabel(path.left(slash)), Qt::ElideLeft, right - x));
            }
            if (markWidth > 0) {
                p.setFont(smallFont);
                p.setPen(theme.listMuted);
                p.drawText(
                    QPointF(content.right() - markWidth, cy + (smallMetrics.ascent() - smallMetrics.descent()) / 2),
                    mark);
            }
        }
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        // A copy, because choose passes the path on by reference to listeners, and these may fill
        // the picker's list anew meanwhile.
        const QStringList rows = m_picker->m_rows;
        for (int i = 0; i < rows.size(); ++i) {
            if (rowRect(i).contains(event->position().toPoint())) {
                // The clicked row is chosen as it is; the highlight is not moved first.
                m_picker->choose(rows[i]);
                return;
            }
        }
    }

private:
    FolderPicker *m_picker;
};

FolderPicker::FolderPicker(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("folderPicker"));
    setAttribute(Qt::WA_StyledBackground, false);
    m_card = new QFrame(this);
    m_card->setObjectName(QStringLiteral("folderPickerCard"));
    auto *column = new QVBoxLayout(m_card);
    // Leaves the card's one-pixel border uncovered by its contents.
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);

    const SearchHeader header = makeSearchHeader(m_card, QStringLiteral("folderPickerField"), 44, 14, 8, 15);
    m_icon = header.symbol;
    m_filter = header.field;
    column->addWidget(header.row);

    m_divider = new QFrame(m_card);
    m_divider->setObjectName(QStringLiteral("divider"));
    m_divider->setFixedHeight(1);
    column->addWidget(m_divider);

    m_scroll = new QScrollArea(m_card);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the rows widget follow the width of the viewport, which rowRect relies on.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_list = new FolderPickerRows(this);
    m_scroll->setWidget(m_list);
    column->addWidget(m_scroll);

    m_hint = new QLabel(tr("↑↓ choose · ↩ move · esc cancel"), m_card);
    m_hint->setFont(uiFont(10.5));
    m_hint->setContentsMargins(14, 7, 14, 7);
    column->addWidget(m_hint);

    // Also fires when the text is cleared from code, not only on typing.
    connect(m_filter, &QLineEdit::textChanged, this, &FolderPicker::refilter);
    m_filter->installEventFilter(this);
    hide();
}

void FolderPicker::setTheme(const WindowTheme &theme)
{
    m_theme = theme;
    m_icon->setPixmap(Icons::pixmap(QStringLiteral("folder"), theme.listMuted, 15, devicePixelRatioF()));
    m_card->setStyleSheet(
        QStringLiteral("#folderPickerCard { background: %1; border: 1px solid %2; border-radius: 12px; }"
                       "#divider { background: %2; border: none; }"
                       "#folderPickerField { background: transparent; color: %3; }"
                       "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
                       "QLabel { color: %4; background: transparent; }")
            .arg(theme.listBG.name(QColor::HexArgb), theme.separator.name(QColor::HexArgb),
                 theme.listText.name(QColor::HexArgb), theme.listMuted.name(QColor::HexArgb)));
    QPalette pal = m_filter->palette();
    pal.setColor(QPalette::PlaceholderText, theme.listMuted);
    pal.setColor(QPalette::Text, theme.listText);
    m_filter->setPalette(pal);
    update();
}

void FolderPicker::place()
{
    QWidget *host = parentWidget();
    if (!host)
        return;
    setGeometry(host->rect());
    // The list grows with its rows up to the limit: 3 rows take 102, while 20 rows would need 612
    // and get 340. The height is fixed before the card is measured, since adjustSize works from
    // it.
    const int listHeight = qMin(listMaxHeight, m_list->sizeHint().height());
    m_scroll->setFixedHeight(listHeight);
    m_card->setFixedWidth(cardWidth);
    m_card->adjustSize();
    m_card->move((width() - cardWidth) / 2, cardTop);
}

QString FolderPicker::label(const QString &path) const
{
    return path.isEmpty() ? m_rootName : path;
}

bool FolderPicker::isCurrent(const QString &path) const
{
    // When the notes come from several folders none counts as current, so each of those folders
    // can still be picked. With "A" and "B" both answers are false.
    return m_current.size() == 1 && m_current.contains(path);
}

void FolderPicker::present(const QStringList &folders, const QString &rootName, const QSet<QString> &current, int count)
{
    m_folders = folders;
    // Makes sure the list starts with the top level, also when it is empty or the caller left that
    // entry out.
    if (m_folders.isEmpty() || !m_folders.first().isEmpty())
        m_folders.prepend(QString());
    m_rootName = rootName;
    m_current = current;
    m_filter->setPlaceholderText(count < 2 ? tr("Move to folder…") : tr("Move %1 notes to…").arg(count));
    m_filter->clear();
    // Called outright because clearing a field that is already empty emits no signal, and the rows
    // would still show the previous folders.
    refilter();
    // Read before the field takes the focus. If the picker already has it, the widget remembered
    // earlier is kept.
    if (QWidget *focused = QApplication::focusWidget(); focused && !isAncestorOf(focused))
        m_returnFocus = focused;
    place();
    show();
    raise();
    m_filter->setFocus(Qt::OtherFocusReason);
    KeyPanels::setOpen(this, true);
}

void FolderPicker::dismiss()
{
    KeyPanels::setOpen(this, false);
    // Has to be asked before hiding, which moves the focus away. If the user has already gone
    // elsewhere, the focus is left there.
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    hide();
    // Hiding would hand the keyboard to the next widget in the chain; it goes back where the user was.
    if (hadFocus && m_returnFocus && m_returnFocus->isVisible())
        m_returnFocus->setFocus(Qt::OtherFocusReason);
    m_returnFocus.clear();
}

void FolderPicker::refilter()
{
    const QString wanted = FuzzyMatch::trimmed(m_filter->text());
    if (wanted.isEmpty()) {
        m_rows = m_folders.mid(0, unfilteredLimit);
    } else {
        // Ranks by the shown label, so the top level, whose path is empty, is found by the
        // library's name.
        const std::function<QString(const QString &)> title = [this](const QString &path) {
            return label(path);
        };
        m_rows = FuzzyMatch::rank(m_folders, title, wanted, filteredLimit);
    }
    // The rows widget takes its new height first, since place and the scrolling in setIndex both
    // depend on it.
    m_list->updateGeometry();
    m_list->adjustSize();
    // While the picker is hidden this is left to present, which places it just before showing.
    if (isVisible())
        place();
    // After each change of the text the highlight returns to the first row.
    setIndex(0);
}

void FolderPicker::setIndex(int index)
{
    m_index = index;
    // With no rows the index is still 0, so it can lie outside the list and readers check it
    // before use.
    if (index >= 0 && index < m_rows.size()) {
        const QRect r = m_list->rowRect(index);
        // The margin of 15 + 6 = 21 around the row's middle brings the whole row into view
        // together with the list's inset.
        m_scroll->ensureVisible(r.center().x(), r.center().y(), 0, rowHeight / 2 + listInset);
    }
    m_list->update();
}

void FolderPicker::choose(const QString &path)
{
    if (isCurrent(path))
        emit closed();
    else
        emit picked(path);
}

bool FolderPicker::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_filter)
        return false;
    // Asked before the key-press test, which lets other kinds of event go by unhandled.
    if (CaretPanel::claimsOverride(event))
        return true;
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const int count = int(m_rows.size());
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // With no match Return does nothing, but it is still kept from the field.
        if (m_index >= 0 && m_index < count)
            choose(m_rows[m_index]);
        return true;
    case Qt::Key_Escape:
        dismiss();
        emit closed();
        return true;
    // Stops at the last row instead of going round. An empty list keeps 0, where count - 1 would
    // give -1.
    case Qt::Key_Down: setIndex(count == 0 ? 0 : qMin(m_index + 1, count - 1)); return true;
    case Qt::Key_Up: setIndex(qMax(m_index - 1, 0)); return true;
    // Other keys go on to the field, so typing and moving the caret work as usual.
    default: return false;
    }
}

void FolderPicker::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Black at 46 of 255, about 18 percent. The card is a child widget and is drawn on top of this
    // and of the shadow.
    p.fillRect(rect(), QColor(0, 0, 0, 46));
    paintCardShadow(p, QRectF(m_card->geometry()), 12, 10, 24, 0.25);
}

// Clicks that the card's own widgets do not take also arrive here, so the position has to be
// tested.
void FolderPicker::mousePressEvent(QMouseEvent *event)
{
    // A click on the dimmed window around the card closes the picker.
    if (!m_card->geometry().contains(event->position().toPoint())) {
        dismiss();
        emit closed();
    }
}
