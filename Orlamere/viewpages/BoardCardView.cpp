#include "viewpages/BoardCardView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "agents/BoardFigures.h"
#include "ui/UiFont.h"

using namespace ViewLooks;

BoardCardView::BoardCardView(const PluginUI::Board::Card &card, const WindowTheme &theme, QWidget *parent)
    : DSSurface(theme, 10, true, parent)
    , m_card(card)
{
    setObjectName(QStringLiteral("card:") + card.id);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(contentsMargins());
    stack->setSpacing(7);
    auto *title = label(card.title, 13, BoardFigures::isDone(card) ? theme.secondary : theme.text);
    title->setObjectName(QStringLiteral("title"));
    title->setWordWrap(true);
    // At most three lines: the label is capped at three lines of its font.
    title->setMaximumHeight(title->fontMetrics().lineSpacing() * 3 + 2);
    stack->addWidget(title);

    auto *facts = new QHBoxLayout;
    facts->setSpacing(6);
    if (card.subtitle) {
        facts->addWidget(symbol(QStringLiteral("doc.text"), theme.secondary, 11));
        auto *sub = label(*card.subtitle, 11.5, theme.secondary);
        sub->setObjectName(QStringLiteral("subtitle"));
        sub->setMinimumWidth(1);
        facts->addWidget(sub, 1);
    }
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
