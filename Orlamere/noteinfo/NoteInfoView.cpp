/*
 * Builds a fixed-width panel about one note in a single pass of the constructor: title, three
 * figures, a grid of facts, the backlinks and a row of buttons. The static helpers work out the
 * values from the note, and the constructor only lays them out. Nothing here updates the labels
 * afterwards, so a changed note needs a new panel. Export and reveal leave as signals with the
 * note's id, while copying is done on the spot.
 */
#include "noteinfo/NoteInfoView.h"

#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>
#include <cmath>

#include "linkpanels/BacklinksSection.h"
#include "notes/LockManager.h"
#include "notes/Note.h"
#include "platform/LocaleFormat.h"
#include "store/NoteStore.h"
#include "ui/HomePath.h"
#include "ui/UiFont.h"

namespace {
constexpr double wordsPerMinute = 230.0;

// Counts characters as a reader sees them and not UTF-16 units: an "e" followed by a combining
// accent is one, where QString::size() gives 2.
qint64 graphemes(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qint64 n = 0;
    // The finder starts at 0 and each step gives the end of one cluster, then -1 when the text is
    // used up. Empty text gives -1 at once, so the count is 0.
    while (finder.toNextBoundary() > 0)
        ++n;
    return n;
}

// The locale's abbreviated date with its short time ("Dec 16, 2026, 9:05 AM", "16.12.2026, 09:05"),
// in the user's time zone.
QString dateText(const QDateTime &when)
{
    return LocaleFormat::format(when, LocaleFormat::Style::medium, LocaleFormat::Style::shortStyle);
}
} // namespace

// 345 words are 1.5 minutes and give 2; 100 words round to 0, which the max lifts to 1, as it does
// for an empty note.
qint64 NoteInfoView::readingMinutes(qint64 words)
{
    return std::max<qint64>(1, std::llround(double(words) / wordsPerMinute));
}

NoteInfoView::Figures NoteInfoView::figures(const Note &note)
{
    Figures f;
    const LockManager &locks = LockManager::shared();
    // Only a locked note that is unlocked at the moment takes its text from the lock manager; any
    // other, a still locked one included, uses the note's own count and text.
    if (note.isLocked() && locks.isUnlocked(note.id())) {
        const QString plain = locks.unlocked().value(note.id());
        f.words = Note::countWords(plain);
        f.characters = graphemes(plain);
    } else {
        f.words = note.wordCount();
        f.characters = graphemes(note.loadText(true).value_or(QString()));
    }
    f.minutes = readingMinutes(f.words);
    return f;
}

// The two dates are always there; the other rows are left out when the note has nothing for them.
// With 2 of 5 to-dos done the first row reads "2 of 5 done".
QList<QPair<QString, QString>> NoteInfoView::facts(const Note &note)
{
    QList<QPair<QString, QString>> out;
    if (note.todoTotal() >= 1)
        out.append({QStringLiteral("To-Dos"),
                    QString::number(note.todoDone()) + QStringLiteral(" of ") + QString::number(note.todoTotal())
                        + QStringLiteral(" done")});
    out.append({QStringLiteral("Created"), dateText(note.created())});
    out.append({QStringLiteral("Edited"), dateText(note.modified())});
    if (note.fileURL())
        out.append({QStringLiteral("File"), homeAbbreviated(*note.fileURL())});
    if (!note.tags().isEmpty()) {
        QStringList tags;
        for (const QString &t : note.tags())
            tags << u'#' + t;
        out.append({QStringLiteral("Tags"), tags.join(QStringLiteral("  "))});
    }
    return out;
}

// The note is read only during construction: the buttons keep copies of its text and id, so the
// reference need not outlive the call.
NoteInfoView::NoteInfoView(NoteStore *store, const Note &note, const WindowTheme &theme, QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("noteInfo"));
    setFixedWidth(300);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, theme.listBG);
    pal.setColor(QPalette::WindowText, theme.text);
    pal.setColor(QPalette::Text, theme.text);
    setPalette(pal);
    setAutoFillBackground(true);
    setFrameShape(QFrame::StyledPanel);
    QPalette secondary = pal;
    secondary.setColor(QPalette::WindowText, theme.secondary);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(14);

    auto *title = new QLabel(note.title(), this);
    title->setObjectName(QStringLiteral("infoTitle"));
    title->setFont(uiFont(15, QFont::DemiBold));
    title->setWordWrap(true);
    // Plain text, so a title such as "<b>" is shown as typed and not taken for markup.
    title->setTextFormat(Qt::PlainText);
    // Room for two wrapped lines: with a line spacing of 20 the limit is 42 pixels, and further
    // lines are cut off.
    title->setMaximumHeight(2 * title->fontMetrics().lineSpacing() + 2);
    layout->addWidget(title);

    const Figures f = figures(note);
    auto *figuresRow = new QHBoxLayout;
    figuresRow->setSpacing(0);
    const QPair<QString, qint64> columns[] = {{QStringLiteral("words"), f.words},
                                              {QStringLiteral("characters"), f.characters},
                                              {QStringLiteral("min read"), f.minutes}};
    for (const auto &[label, value] : columns) {
        auto *col = new QVBoxLayout;
        col->setSpacing(1);
        auto *figure = new QLabel(QString::number(value), this);
        figure->setObjectName(QStringLiteral("figure.") + label);
        QFont big = uiFont(20, QFont::DemiBold);
        big.setStyleHint(QFont::Monospace, QFont::PreferDefault);
        figure->setFont(big);
        auto *caption = new QLabel(label, this);
        caption->setFont(uiFont(11));
        caption->setPalette(secondary);
        col->addWidget(figure);
        col->addWidget(caption);
        figuresRow->addLayout(col, 1);
    }
    layout->addLayout(figuresRow);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(6);
    int row = 0;
    for (const auto &[label, value] : facts(note)) {
        auto *l = new QLabel(label, this);
        l->setFont(uiFont(12));
        l->setPalette(secondary);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        auto *v = new QLabel(value, this);
        v->setObjectName(QStringLiteral("fact.") + label);
        v->setFont(uiFont(12));
        v->setWordWrap(true);
        v->setTextFormat(Qt::PlainText);
        v->setTextInteractionFlags(Qt::TextSelectableByMouse);
        v->setMaximumHeight(3 * v->fontMetrics().lineSpacing() + 2);
        grid->addWidget(l, row, 0);
        grid->addWidget(v, row, 1);
        ++row;
    }
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    // The notes that link here.
    auto *backlinks = new BacklinksSection(this);
    // The section's own margins and its layout's both go, so that it lines up with the rows above,
    // inside the panel's 18 pixels.
    backlinks->setContentsMargins(0, 0, 0, 0);
    backlinks->layout()->setContentsMargins(0, 0, 0, 0);
    backlinks->setTheme(theme);
    backlinks->setStore(store);
    backlinks->setNote(note.id());
    layout->addWidget(backlinks);

    auto *buttons = new QHBoxLayout;
    auto *copy = new QPushButton(QStringLiteral("Copy Markdown"), this);
    // The text is loaded when the panel is built, so the button copies the note as it was then.
    connect(copy, &QPushButton::clicked, this, [text = note.loadText(true).value_or(QString())] {
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(text);
    });
    auto *exportButton = new QPushButton(QStringLiteral("Export…"), this);
    connect(exportButton, &QPushButton::clicked, this, [this, id = note.id()] { emit exportRequested(id); });
    buttons->addWidget(copy);
    buttons->addWidget(exportButton);
    if (note.fileURL()) {
        auto *reveal = new QPushButton(QStringLiteral("Show in Files"), this);
        reveal->setObjectName(QStringLiteral("revealButton"));
        connect(reveal, &QPushButton::clicked, this, [this, id = note.id()] { emit revealRequested(id); });
        buttons->addWidget(reveal);
    }
    // Small controls, so the three fit the panel's width.
    for (QPushButton *b : findChildren<QPushButton *>())
        if (!backlinks->isAncestorOf(b)) {
            // findChildren also reaches buttons nested in the backlinks section, hence the test
            // above. The font comes before the width, which is measured with it: two paddings of 7
            // make 14 of the 18 extra pixels.
            b->setFont(uiFont(11));
            b->setStyleSheet(QStringLiteral("QPushButton { padding: 3px 7px; }"));
            b->setMinimumWidth(b->fontMetrics().horizontalAdvance(b->text()) + 18);
        }
    buttons->setSpacing(6);
    buttons->addStretch(1);
    layout->addLayout(buttons);
}
