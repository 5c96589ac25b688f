/*
 * Builds a board card as a column of labels, and separately reduces a card to a key for its height
 * without making any widget. The constructor stacks the title, a row of facts and, if there are
 * any, a row of tags. shapeOf() reads the same card data and shares the padding, title size and
 * line cap, so a layout change that affects the height must be matched there.
 */
#include "viewpages/BoardCardView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "agents/boards/BoardFigures.h"
#include "ui/UiFont.h"

using namespace ViewLooks;

namespace {

constexpr int cardPadding = 10;
constexpr qreal titlePoints = 13;
constexpr int titleLines = 3;

// With a line spacing of 16 the cap is 50: three lines and 2 pixels of slack.
int titleCap(const QFontMetrics &metrics)
{
    return metrics.lineSpacing() * titleLines + 2;
}

} // namespace

QString BoardCardView::shapeOf(const PluginUI::Board::Card &card, int width)
{
    // The title wraps as a word-wrapped label does; everything below it is one row each.
    const QFontMetrics metrics(uiFont(titlePoints));
    // The huge height lets the text wrap in full before the cap applies; the width stays at least
    // 1 even if the card is narrower than its padding.
    const int title = std::min(titleCap(metrics),
                               metrics
                                   .boundingRect(QRect(0, 0, std::max(1, width - 2 * cardPadding), 1 << 20),
                                                 Qt::AlignLeft | Qt::TextWordWrap, card.title)
                                   .height());
    // The order decides: an assignee with a session comes before agents, and agents before an
    // assignee alone.
    const int people = card.assignee && card.session ? 1
        : card.agents && !card.agents->isEmpty()     ? 2
        : card.assignee                              ? 3
                                                     : 0;
    return QStringLiteral("%1 %2%3%4%5")
        .arg(title)
        .arg(card.subtitle ? u's' : u'-')
        .arg(card.meta && !card.meta->isEmpty() ? u'm' : u'-')
        .arg(people)
        .arg(card.tags && !card.tags->isEmpty() ? u't' : u'-');
}

BoardCardView::BoardCardView(const PluginUI::Board::Card &card, const WindowTheme &theme, QWidget *parent)
    : DSSurface(theme, cardPadding, true, parent)
    , m_card(card)
{
    setObjectName(QStringLiteral("card:") + card.id);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(padding());
    stack->setSpacing(7);
    auto *title = label(card.title, titlePoints, BoardFigures::isDone(card) ? theme.secondary : theme.text);
    title->setObjectName(QStringLiteral("title"));
    title->setWordWrap(true);
    // At most three lines: the label is capped at three lines of its font.
    title->setMaximumHeight(titleCap(title->fontMetrics()));
    stack->addWidget(title);

    auto *facts = new QHBoxLayout;
    facts->setSpacing(6);
    if (card.subtitle) {
        facts->addWidget(symbol(QStringLiteral("doc.text"), theme.secondary, 11));
        auto *sub = label(*card.subtitle, 11.5, theme.secondary);
        sub->setObjectName(QStringLiteral("subtitle"));
        // Lets the layout squeeze the subtitle instead of widening the card to its full text.
        sub->setMinimumWidth(1);
        facts->addWidget(sub, 1);
    }
    // With a subtitle, that label takes the spare width; without one, this stretch pushes the
    // pills and people to the right.
    facts->addStretch(card.subtitle ? 0 : 1);
    for (const QString &m : card.meta.value_or(QStringList()))
        facts->addWidget(new DSPill(theme, m));
    if (QWidget *people = makePeople(card, theme, 16))
        facts->addWidget(people);
    stack->addLayout(facts);

    if (card.tags && !card.tags->isEmpty()) {
        auto *tags = new QHBoxLayout;
        tags->setSpacing(4);
        for (const QString &t : *card.tags)
            tags->addWidget(label(u'#' + t, 10.5, theme.accent, QFont::Medium));
        tags->addStretch(1);
        stack->addLayout(tags);
    }
    setAccessibleName(card.title + (card.subtitle ? QStringLiteral(", ") + *card.subtitle : QString()));
}
