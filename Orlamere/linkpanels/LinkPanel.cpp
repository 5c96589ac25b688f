/*
 * Shows a floating panel next to an anchor in a text view, where the user types a title and picks
 * a matching note or the row that makes a new one. The model holds the query, rows, index and
 * callbacks; the row widget draws from it, and the controller sees to keys, position and focus.
 * Its mode, theme and query are read while showing, so they have to be set before that. Accepting
 * a row calls onAccept and does not close the panel, whereas Escape closes it and then calls
 * onCancel.
 */
#include "linkpanels/LinkPanel.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "base/KeyPanels.h"
#include "links/LinkCandidates.h"
#include "notes/DateLabels.h"
#include "platform/Platform.h"
#include "ui/CaretPanel.h"
#include "ui/Icons.h"
#include "ui/SearchHeader.h"
#include "ui/UiFont.h"

namespace {
// Height, spacing and inset are used by both sizeHint and rowRect, so the measured height and the
// drawn rows agree.
constexpr int rowHeight = 30;
constexpr int rowSpacing = 2;
constexpr int rowsInset = 5;
constexpr int anchorGap = 6;
constexpr int anchorIndent = 16;
constexpr int edgeMargin = 8;

QColor alpha(QColor c, qreal a)
{
    // Multiplies instead of replacing, so a colour that is already half transparent gets fainter
    // still: 0.5 * 0.24 = 0.12.
    c.setAlphaF(c.alphaF() * a);
    return c;
}
} // namespace

// The rows under the field: a note per row, or the row that makes a new one.
class LinkPanelRows : public QWidget
{
public:
    LinkPanelRows(LinkPanelModel *model, QWidget *parent) : QWidget(parent), m_model(model)
    {
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
    }

    QSize sizeHint() const override
    {
        const int n = int(m_model->rows().size());
        // Handled apart because the sum below would give 10 + 0 - 2 = 8 pixels for an empty list.
        if (n == 0)
            return QSize(LinkPanelController::panelWidth, 0);
        // Three rows take 10 + 90 + 4 = 104 pixels; the gaps lie between rows only.
        return QSize(LinkPanelController::panelWidth, 2 * rowsInset + n * rowHeight + (n - 1) * rowSpacing);
    }

    QRect rowRect(int row) const
    {
        // Rows are 32 apart, so row 2 starts at 5 + 64 = 69. The gap between two rows belongs to
        // neither, and a click there does nothing.
        return QRect(rowsInset, rowsInset + row * (rowHeight + rowSpacing), width() - 2 * rowsInset, rowHeight);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Theme &theme = m_model->theme;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool move = m_model->mode.kind == LinkPanelModel::Mode::Kind::move;
        for (int i = 0; i < m_model->rows().size(); ++i) {
            const LinkPanelModel::Row &row = m_model->rows()[i];
            const QRectF r = rowRect(i);
            const bool lit = i == m_model->index();
            if (lit) {
                p.setPen(Qt::NoPen);
                p.setBrush(alpha(theme.accent(), theme.isDark() ? 0.24 : 0.13));
                p.drawRoundedRect(r, 7, 7);
            }
            const QRectF content = r.adjusted(9, 0, -9, 0);
            const qreal cy = content.center().y();
            const bool create = row.kind == LinkPanelModel::Row::Kind::create;
            const QString symbol = create ? QStringLiteral("plus.circle.fill") : QStringLiteral("doc.text");
            const int iconSize = create ? 13 : 12;
            const QColor iconColor = create || lit ? theme.accent() : theme.secondary();
            // Both icon sizes are centred in a column 18 wide, so the titles start at the same
            // place in each row.
            p.drawPixmap(QPointF(content.left() + (18 - iconSize) / 2.0, cy - iconSize / 2.0),
                         Icons::pixmap(symbol, iconColor, iconSize, devicePixelRatioF()));
            QString title, detail;
            if (create) {
                title = (move ? tr("Move to new note “%1”") : tr("New note “%1”")).arg(row.title);
                if (!m_model->folder.isEmpty())
                    detail = LinkCandidates::folderLabel(m_model->folder);
            } else {
                title = row.note->title();
                // A note at the top level has no folder to name and shows its date of change
                // instead.
                detail = row.note->folderPath().isEmpty() ? shortDateLabel(row.note->modified())
                                                          : LinkCandidates::folderLabel(row.note->folderPath());
            }
            const qreal x = content.left() + 18 + 9;
            const QFont detailFont = uiFont(11);
            const QFontMetricsF detailMetrics(detailFont);
            // The detail gets at most half the row, so a deep folder path cannot crowd out the
            // title.
            const qreal detailWidth
                = detail.isEmpty() ? 0 : qMin(detailMetrics.horizontalAdvance(detail), content.width() / 2);
            const QFont titleFont = uiFont(13.5, QFont::Medium);
            const QFontMetricsF titleMetrics(titleFont);
            p.setFont(titleFont);
            p.setPen(theme.text());
            // With content from 0 to 300 and a detail 100 wide, the title has 300 - 27 - 108 = 165
            // left.
            const qreal room = content.right() - x - (detailWidth > 0 ? detailWidth + 8 : 0);
            // The row for a new note is cut in the middle, which keeps its opening words and the
            // end of the typed title in view.
            p.drawText(QPointF(x, cy + (titleMetrics.ascent() - titleMetrics.descent()) / 2),
                       titleMetrics.elidedText(title, create ? Qt::ElideMiddle : Qt::ElideRight, room));
            if (detailWidth > 0) {
                p.setFont(detailFont);
                p.setPen(theme.secondary());
                p.drawText(
                    QPointF(content.right() - detailWidth, cy + (detailMetrics.ascent() - detailMetrics.descent()) / 2),
                    detailMetrics.elidedText(detail, Qt::ElideLeft, detailWidth));
            }
        }
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        for (int i = 0; i < m_model->rows().size(); ++i) {
            if (!rowRect(i).contains(event->position().toPoint()))
                continue;
            // Copied because the calls below may replace the model's rows, and a reference would
            // then dangle.
            const LinkPanelModel::Row row = m_model->rows()[i];
            m_model->setIndex(i);
            // Ctrl with a click asks to open the note as well, like Ctrl with Return.
            m_model->onAccept(row, event->modifiers() & Qt::ControlModifier);
            return;
        }
    }

private:
    LinkPanelModel *m_model;
};

LinkPanelController::LinkPanelController(QWidget *window) : QFrame(window), m_model(new LinkPanelModel(this))
{
    setObjectName(QStringLiteral("linkPanel"));
    setAccessibleName(QStringLiteral("Link to note"));
    setFixedWidth(panelWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);

    const SearchHeader header = makeSearchHeader(this, QStringLiteral("linkPanelField"), 42, 14, 9, 15);
    m_icon = header.symbol;
    m_field = header.field;
    // Lets the controller see the field's keys before the field acts on them.
    m_field->installEventFilter(this);
    column->addWidget(header.row);

    m_topRule = new QFrame(this);
    m_topRule->setFixedHeight(1);
    column->addWidget(m_topRule);
    m_rows = new LinkPanelRows(m_model, this);
    column->addWidget(m_rows);
    auto *bottomRule = new QFrame(this);
    bottomRule->setObjectName(QStringLiteral("rule"));
    bottomRule->setFixedHeight(1);
    m_topRule->setObjectName(QStringLiteral("rule"));
    column->addWidget(bottomRule);

    auto *footer = new QWidget(this);
    footer->setFixedHeight(26);
    auto *footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(14, 0, 14, 0);
    footerRow->setSpacing(12);
    m_accept = new QLabel(footer);
    m_acceptOpen = new QLabel(footer);
    m_escape = new QLabel(QStringLiteral("esc"), footer);
    for (QLabel *label : {m_accept, m_acceptOpen, m_escape})
        label->setFont(uiFont(11));
    footerRow->addWidget(m_accept);
    footerRow->addWidget(m_acceptOpen);
    footerRow->addStretch(1);
    footerRow->addWidget(m_escape);
    column->addWidget(footer);

    // Fires only for the user's own edits, so filling the field from the query in show does not
    // send it back to the model.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString &text) { m_model->setQuery(text); });
    connect(m_model, &LinkPanelModel::changed, this, [this] {
        // A repaint alone would keep the old height; this makes the layout ask for the size again.
        m_rows->updateGeometry();
        m_rows->update();
    });
    // Watches the whole application, because a click elsewhere goes to a widget the panel would
    // not hear from.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { focusChanged(now); });
    hide();
}

// Run at each showing, since the icon, texts and colours depend on the model's current mode and
// theme.
void LinkPanelController::applyLook()
{
    const Theme &theme = m_model->theme;
    const bool move = m_model->mode.kind == LinkPanelModel::Mode::Kind::move;
    m_icon->setPixmap(Icons::pixmap(move ? QStringLiteral("arrow.right.doc.on.clipboard") : QStringLiteral("link"),
                                    theme.accent(), 14, devicePixelRatioF()));
    m_field->setPlaceholderText(move ? tr("Title of the new note") : tr("Name a new note, or find one"));
    m_accept->setText(move ? tr("↩ move") : tr("↩ link"));
    m_acceptOpen->setText(move ? tr("Ctrl+↩ move and open") : tr("Ctrl+↩ link and open"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, theme.editorBG());
    pal.setColor(QPalette::Base, theme.editorBG());
    pal.setColor(QPalette::Text, theme.text());
    // The footer labels take their colour from here, as the style sheet sets none for them.
    pal.setColor(QPalette::WindowText, theme.secondary());
    pal.setColor(QPalette::PlaceholderText, theme.secondary());
    setPalette(pal);
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral("#linkPanel { background: %1; border: 1px solid %2; border-radius: 11px; }"
                                 "#rule { background: %2; border: none; }"
                                 "#linkPanelField { background: transparent; color: %3; }")
                      .arg(theme.editorBG().name(QColor::HexArgb), theme.separator().name(QColor::HexArgb),
                           theme.text().name(QColor::HexArgb)));
}

void LinkPanelController::show(QWidget *textView, const QRect &anchor)
{
    if (!textView || !textView->window())
        return;
    // Ends the earlier showing before the new text view is stored, and gives no focus back because
    // the field takes it again below.
    if (isVisible())
        close(false);
    m_textView = textView;
    m_anchor = anchor;
    // The callback is kept in the model and its work runs later, so it holds a guarded pointer
    // that turns null if the panel is destroyed.
    QPointer<LinkPanelController> self(this);
    m_model->onRowsChange = [self] {
        // Measured once the rows have been laid out.
        QTimer::singleShot(0, self, [self] {
            if (self && self->isVisible())
                self->place();
        });
    };
    applyLook();
    // Brings the rows up to date before place measures them, so the panel appears at the right
    // size.
    m_model->refreshRows();
    // Each showing tries the place below the anchor first.
    m_above = false;
    place();
    // The base class has to be named, because the show with two arguments hides the plain one.
    QFrame::show();
    raise();
    m_field->setText(m_model->query());
    // Typing replaces the suggested text at once, while Return accepts with it unchanged.
    m_field->selectAll();
    // Comes after showing, since a hidden widget cannot take the keyboard yet.
    m_field->setFocus(Qt::OtherFocusReason);
    KeyPanels::setOpen(this, true);
}

void LinkPanelController::close(bool restoringFocus)
{
    if (!isVisible() || m_closing)
        return;
    // Hiding moves the focus, which reports back through focusChanged; the flag keeps that from
    // closing a second time.
    m_closing = true;
    KeyPanels::setOpen(this, false);
    hide();
    m_closing = false;
    // The panel is hidden by now, so this change of focus is ignored by focusChanged.
    if (restoringFocus && m_textView)
        m_textView->setFocus(Qt::OtherFocusReason);
}

// A null widget, as when the application loses the keyboard altogether, leaves the panel open.
void LinkPanelController::focusChanged(QWidget *now)
{
    // A click or key elsewhere took the keyboard: the panel closes as it stands.
    if (isVisible() && !m_closing && now && !isAncestorOf(now) && now != this)
        close(false);
}

void LinkPanelController::place()
{
    QWidget *host = parentWidget();
    if (!host)
        return;
    // With no rows the list and the line above it are hidden and take up no height.
    m_topRule->setVisible(!m_model->rows().isEmpty());
    m_rows->setVisible(!m_model->rows().isEmpty());
    // Makes the layout take in the changed rows now, so the height read next is not the old one.
    layout()->activate();
    const QSize size(panelWidth, layout()->sizeHint().height());
    int x = m_anchor.left() - anchorIndent;
    // QRect's bottom is the last row of pixels inside it: an anchor at 100 with height 20 has 119,
    // so the panel starts at 119 + 1 + 6 = 126.
    int y = m_anchor.bottom() + 1 + anchorGap;
    // Once it had to go above the anchor it stays there for this showing, however the rows change.
    if (m_above || y + size.height() > host->height() - edgeMargin) {
        m_above = true;
        // Measured from the panel's lower edge. With the anchor at 500, a height of 200 gives 294
        // and a height of 120 gives 374, and both end at 494, so the edge by the text stays still
        // as rows come and go.
        y = m_anchor.top() - anchorGap - size.height();
    }
    // The left margin is applied last and wins when the window is too narrow for both; the top
    // margin does the same below.
    x = qMax(edgeMargin, qMin(x, host->width() - size.width() - edgeMargin));
    y = qMax(edgeMargin, qMin(y, host->height() - size.height() - edgeMargin));
    setGeometry(x, y, size.width(), size.height());
}

void LinkPanelController::accept(bool open)
{
    const int index = m_model->index();
    // Return with no row to take beeps and leaves the panel open for more typing.
    if (index < 0 || index >= m_model->rows().size()) {
        Platform::beep();
        return;
    }
    const LinkPanelModel::Row row = m_model->rows()[index];
    m_model->onAccept(row, open);
}

bool LinkPanelController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_field)
        return false;
    if (CaretPanel::claimsOverride(event))
        return true;
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    // The keypad flag is left out, so arrow keys that carry it still count as unmodified.
    const Qt::KeyboardModifiers mods
        = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: accept(key->modifiers() & Qt::ControlModifier); return true;
    case Qt::Key_Escape:
        // Closed first, so onCancel runs with the panel hidden and the focus already handed back
        // to the text view.
        close(true);
        m_model->onCancel();
        return true;
    case Qt::Key_Down:
    case Qt::Key_Up:
        // Arrows with Shift, Ctrl, Alt or Meta are left to the field.
        if (mods != Qt::NoModifier)
            return false;
        m_model->move(key->key() == Qt::Key_Down ? 1 : -1);
        return true;
    default: return false;
    }
}
