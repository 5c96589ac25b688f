/*
 * Turns Markdown text into a column of widgets, one for each block that MarkdownBlocks::blocks()
 * returns, and provides a one-line entry field. row() picks a block's form from its start, the
 * first matching case winning, and except for code leaves the styling within a line to
 * inlineText(), a QLabel in Markdown mode. The entry field is independent of that: submit() clears
 * it, calls the owner's callback and restores the text when the callback refuses it. Both widgets
 * take their content and theme in the constructor, so a change of either needs a new widget.
 */
#include "viewpages/MarkdownBlock.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "agents/base/AgentStore.h"
#include "agents/boards/MarkdownBlocks.h"
#include "notes/MarkdownGrammar.h"
#include "store/NoteStore.h"
#include "ui/UiFont.h"
#include "viewpages/ViewLooks.h"

namespace {

QLabel *inlineText(const QString &line, qreal points, std::optional<QColor> color, QFont::Weight weight = QFont::Normal)
{
    auto *l = new QLabel;
    // Only the line's inline syntax: a leading marker Qt's reader would take for a block is
    // escaped first, so the line stays one paragraph.
    QString text = line;
    if (!text.isEmpty()
        && (text.front() == u'#' || text.front() == u'>' || MarkdownGrammar::isBullet(text.front())
            || text.front().isDigit()))
        text.prepend(u'\\');
    l->setTextFormat(Qt::MarkdownText);
    l->setText(text);
    l->setWordWrap(true);
    l->setFont(uiFont(points, weight));
    l->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    l->setOpenExternalLinks(false);
    if (color) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, *color);
        l->setPalette(p);
    }
    return l;
}

QWidget *marked(QWidget *mark, QWidget *text)
{
    auto *w = new QWidget;
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // The mark stays at the top, beside the first line of wrapped text, while the text takes all
    // the spare width.
    row->addWidget(mark, 0, Qt::AlignTop);
    row->addWidget(text, 1);
    return w;
}

QWidget *row(const QString &block, const WindowTheme &theme)
{
    using namespace ViewLooks;
    // front() below needs a non-empty string, so this case has to come first. An empty block
    // becomes a gap of 2 pixels, in addition to the stack's spacing of 6 on either side.
    if (block.isEmpty()) {
        auto *spacer = new QWidget;
        spacer->setFixedHeight(2);
        return spacer;
    }
    if (block.front() == QChar(MarkdownBlocks::codeMark)) {
        auto *code = label(block.mid(1), 12, theme.text);
        code->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        code->setContentsMargins(8, 0, 8, 0);
        code->setAutoFillBackground(true);
        QPalette p = code->palette();
        p.setColor(QPalette::Window, theme.codeBG);
        code->setPalette(p);
        code->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return code;
    }
    if (const auto heading = MarkdownBlocks::heading(block)) {
        // Level 1 is drawn at size 20 and every deeper level at 13, so level 2 differs from level
        // 3 only by the 6 pixels above it.
        auto *l = inlineText(heading->text, heading->level == 1 ? 20 : 13, std::nullopt, QFont::DemiBold);
        l->setContentsMargins(0, heading->level <= 2 ? 6 : 0, 0, 0);
        return l;
    }
    // Checked before plain bullets: a written task that also passes isBlockBullet() would
    // otherwise lose its box. A mark other than openMark counts as done.
    if (const auto mark = MarkdownGrammar::writtenTodoAt(block)) {
        const bool open = *mark == MarkdownGrammar::openMark;
        return marked(symbol(open ? QStringLiteral("square") : QStringLiteral("checkmark.square.fill"),
                             open ? theme.secondary : theme.accent, 12),
                      inlineText(block.mid(MarkdownGrammar::writtenTodoLength), 13, std::nullopt));
    }
    if (MarkdownGrammar::isBlockBullet(block))
        return marked(label(QStringLiteral("\u2022"), 13, theme.secondary), inlineText(block.mid(2), 13, std::nullopt));
    if (block.startsWith(u'>')) {
        auto *w = new QWidget;
        auto *r = new QHBoxLayout(w);
        r->setContentsMargins(0, 0, 0, 0);
        r->setSpacing(6);
        auto *bar = new QWidget;
        bar->setFixedWidth(2);
        bar->setStyleSheet(QStringLiteral("background:%1;").arg(theme.separator.name(QColor::HexArgb)));
        r->addWidget(bar);
        // Only the first > is removed, so a nested quote keeps its inner marker: ">> a" becomes ">
        // a", which inlineText() escapes and shows as text.
        r->addWidget(inlineText(block.mid(1).trimmed(), 13, theme.secondary), 1);
        return w;
    }
    return inlineText(block, 13, std::nullopt);
}

} // namespace

MarkdownBlock::MarkdownBlock(const QString &text, const WindowTheme &theme, QWidget *parent) : QWidget(parent)
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    for (const QString &block : MarkdownBlocks::blocks(text))
        stack->addWidget(row(block, theme));
}

AddField::AddField(const WindowTheme &theme, const QString &placeholder, std::function<bool(const QString &)> onAdd,
                   QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_onAdd(std::move(onAdd))
    , m_field(new StepsLineEdit)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    row->addWidget(ViewLooks::symbol(QStringLiteral("plus"), theme.accent, 12));
    // The undo manager is looked up when the callable runs, not when the field is built.
    m_field->setSteps([] { return AgentStore::get().undoManager(); });
    m_field->setFrame(false);
    m_field->setPlaceholderText(placeholder);
    m_field->setFont(uiFont(13));
    m_field->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;color:%1;}").arg(theme.text.name()));
    row->addWidget(m_field, 1);
    connect(m_field, &QLineEdit::returnPressed, this, &AddField::submit);
}

void AddField::submit()
{
    const QString text = m_field->text();
    // Emptied with no history of its own: the next Undo is the add's. Emptied before the owner
    // adds, as a page it draws anew meanwhile carries over what its fields hold.
    m_field->setText(QString());
    if (!m_onAdd)
        return;
    // The callback may destroy this field, for instance by redrawing its page, so no member may be
    // touched afterwards until the pointer has been checked.
    const QPointer<AddField> self(this);
    m_adding = true;
    const bool taken = m_onAdd(text);
    if (!self)
        return;
    m_adding = false;
    // Back as one typing of the field's own, which Undo there takes back first.
    if (!taken)
        m_field->insert(text);
}

void AddField::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(m_theme.separator, 1));
    p.setBrush(Qt::NoBrush);
    // Inset by half a pixel, so the 1 pixel pen stays inside the widget and falls on whole pixels.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), DS::Radius::m, DS::Radius::m);
}
