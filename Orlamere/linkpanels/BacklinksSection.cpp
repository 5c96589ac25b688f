/*
 * Lists the notes that link to the current one as clickable rows, and hides the whole section when
 * there are none. A new store, note or theme rebuilds the rows at once, while changes inside the
 * store pass through a timer so that a burst of edits costs one rebuild. A click sends the note's
 * id over the command bus; the section opens nothing itself.
 */
#include "linkpanels/BacklinksSection.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/CommandBus.h"
#include "platform/Mnemonics.h"
#include "store/NoteStore.h"
#include "ui/Icons.h"
#include "ui/UiFont.h"

BacklinksSection::BacklinksSection(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("backlinks"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(28, 8, 28, 12);
    column->setSpacing(5);
    m_header = new QLabel(tr("Linked from"), this);
    m_header->setFont(uiFont(12));
    column->addWidget(m_header);
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(5);
    column->addLayout(m_rows);
    m_more = new QLabel(this);
    m_more->setFont(uiFont(11));
    column->addWidget(m_more);
    // Typing in a note changes no links; the list is read again once the store has settled.
    m_later.setSingleShot(true);
    // Each change starts the wait afresh: changes at 0, 200 and 300 ms give one refresh at 650 ms.
    m_later.setInterval(350);
    connect(&m_later, &QTimer::timeout, this, &BacklinksSection::refresh);
    hide();
}

void BacklinksSection::setStore(NoteStore *store)
{
    if (store == m_store)
        return;
    // Without this the previous store would go on starting the timer.
    disconnect(m_connection);
    m_store = store;
    if (store)
        m_connection = connect(store, &NoteStore::changedForViews, &m_later, qOverload<>(&QTimer::start));
    refresh();
}

void BacklinksSection::setNote(const std::optional<QUuid> &id)
{
    m_note = id;
    refresh();
}

void BacklinksSection::setTheme(const WindowTheme &theme)
{
    m_theme = theme;
    refresh();
}

QString BacklinksSection::moreText() const
{
    // Asks whether the label itself is hidden, so the answer does not depend on the section being
    // on screen.
    return m_more->isVisibleTo(this) ? m_more->text() : QString();
}

void BacklinksSection::refresh()
{
    // The store pointer turns null when the store is destroyed, which then ends in the empty case
    // below.
    const std::optional<Note> note = m_store && m_note ? m_store->note(*m_note) : std::nullopt;
    const QList<Note> links = note ? m_store->backlinks(*note) : QList<Note>();
    // The layout gives up the item but never owned the button, so both are deleted.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_shown.clear();
    if (links.isEmpty()) {
        hide();
        return;
    }
    const QString secondary = QStringLiteral("color: %1;").arg(m_theme.secondary.name(QColor::HexArgb));
    m_header->setStyleSheet(secondary);
    m_more->setStyleSheet(secondary);
    for (qsizetype i = 0; i < links.size() && i < shownLimit; ++i) {
        const Note &link = links[i];
        auto *row = new QPushButton(this);
        row->setObjectName(QStringLiteral("backlink"));
        row->setFlat(true);
        row->setCursor(Qt::PointingHandCursor);
        row->setFont(uiFont(12));
        row->setIcon(Icons::icon(QStringLiteral("arrow.turn.down.right"), m_theme.accent, 12));
        row->setText(Mnemonics::literal(fontMetrics().elidedText(link.title(), Qt::ElideRight, 420)));
        row->setToolTip(tr("Open “%1”").arg(link.title()));
        row->setStyleSheet(QStringLiteral("QPushButton { color: %1; text-align: left; border: none; padding: 0; }")
                               .arg(m_theme.accent.name(QColor::HexArgb)));
        // Copied for the click handler, because the list of links is gone by the time of a click.
        const QUuid id = link.id();
        connect(row, &QPushButton::clicked, this, [id] { emit CommandBus::shared().vellSelectNote(id); });
        m_rows->addWidget(row, 0, Qt::AlignLeft);
        m_shown << id;
    }
    // With 15 links this is 3, "and 3 more"; with 12 or fewer it is zero or negative and the label
    // is hidden.
    const qsizetype more = links.size() - shownLimit;
    m_more->setVisible(more > 0);
    if (more > 0)
        m_more->setText(tr("and %1 more").arg(more));
    show();
}
