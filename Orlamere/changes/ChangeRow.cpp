/*
 * Builds the row for one change in a single pass: avatar, title line, the touched lines by group,
 * and the buttons its state calls for. The state passed to the constructor decides the padding,
 * the buttons, the dimming and the accessible name, and paintEvent reads it again to tint a
 * suggestion. Clicks go straight out as signals, so nothing here alters the change or the state;
 * to show another state, an owner makes another row.
 */
#include "changes/ChangeRow.h"

#include <QAccessible>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <unicode/reldatefmt.h>

#include "agents/base/AgentBrand.h"
#include "agents/log/NoteActivity.h"
#include "agentviews/AgentAvatar.h"
#include "platform/Clock.h"
#include "ui/Icons.h"
#include "ui/UiFont.h"

namespace {

// "5 minutes ago", "yesterday": the largest unit that fits, in the user's language.
QString relativeTime(const QDateTime &at)
{
    // Negative for a time in the past. The sign is kept so that ICU can word it as past or future;
    // the unit is picked by size alone.
    const double seconds = double(Clock::now().msecsTo(at)) / 1000.0;
    const double size = std::abs(seconds);
    struct Unit
    {
        double seconds;
        URelativeDateTimeUnit unit;
    };
    // Ordered from largest to smallest, since the loop stops at the first unit that fits. They are
    // fixed spans, a month being 30 days and a year 365: 29 days is 2'505'600 seconds, short of a
    // month, so it is given as 4 weeks.
    static const Unit units[]
        = {{31'536'000, UDAT_REL_UNIT_YEAR}, {2'592'000, UDAT_REL_UNIT_MONTH}, {604'800, UDAT_REL_UNIT_WEEK},
           {86'400, UDAT_REL_UNIT_DAY},      {3'600, UDAT_REL_UNIT_HOUR},      {60, UDAT_REL_UNIT_MINUTE}};
    // Under a minute the offset stays in whole seconds. Truncation goes towards zero, so a unit
    // counts once it is complete: 90 seconds ago is -90, then -1.5 minutes, then -1.
    double offset = std::trunc(seconds);
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const Unit &u : units) {
        if (size >= u.seconds) {
            offset = std::trunc(seconds / u.seconds);
            unit = u.unit;
            break;
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    // ICU reports failure through `status`. A formatter that couldn't be made skips the
    // formatting, and the check after it catches both failures and falls back to a short local
    // date and time.
    icu::RelativeDateTimeFormatter formatter(icu::Locale(QLocale().bcp47Name().toUtf8().constData()), status);
    icu::UnicodeString out;
    if (U_SUCCESS(status))
        formatter.format(offset, unit, out, status);
    if (U_FAILURE(status))
        return QLocale().toString(at.toLocalTime(), QLocale::ShortFormat);
    // Both strings are UTF-16, so the units are copied as they stand, before `out` is destroyed on
    // return.
    return QString(reinterpret_cast<const QChar *>(out.getBuffer()), out.length());
}

// The colour goes into WindowText, the role QLabel draws its text with.
QLabel *quiet(const QString &text, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(uiFont(11));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    return label;
}

// One kind of touched line. `symbol` and `label` are read as Latin-1, and a struck group is also
// drawn in the secondary colour.
struct Group
{
    QStringList lines;
    const char *symbol;
    const char *label;
    bool struck;
};

} // namespace

// With a session name the title shows that name and the author moves to the tooltip; without one
// the title is the author. The theme's colours and the pixel ratio are read here once, so a row
// already made keeps them.
ChangeRow::ChangeRow(const NoteChange &change, const WindowTheme &theme, State state,
                     const std::optional<QString> &name, QWidget *parent)
    : QWidget(parent)
    , m_change(change)
    , m_state(state)
{
    setObjectName(QStringLiteral("changeRow"));
    const bool suggested = state == State::suggested;
    const QColor author = authorColor();

    auto *row = new QHBoxLayout(this);
    row->setSpacing(12);
    row->setAlignment(Qt::AlignTop);
    // Room between the content and the edge of the tint that paintEvent draws for a suggestion.
    // Other states have no tint and sit flush.
    const int pad = suggested ? 10 : 0;
    row->setContentsMargins(pad, pad, pad, pad);

    auto *avatarLabel = new QLabel(this);
    avatarLabel->setObjectName(QStringLiteral("changeAvatar"));
    avatarLabel->setFixedSize(avatarSize, avatarSize);
    avatarLabel->setPixmap(avatar(change, devicePixelRatioF()));
    row->addWidget(avatarLabel, 0, Qt::AlignTop);

    auto *column = new QVBoxLayout;
    column->setSpacing(5);
    row->addLayout(column, 1);

    // Who, what the change offers, and when.
    auto *title = new QHBoxLayout;
    title->setSpacing(6);
    auto *who = new QLabel(name.value_or(change.author), this);
    who->setObjectName(QStringLiteral("changeTitle"));
    who->setFont(uiFont(13, QFont::DemiBold));
    who->setToolTip(name ? change.author + QStringLiteral("’s session ") + *name : change.author);
    title->addWidget(who);
    if (suggested)
        title->addWidget(quiet(QStringLiteral("suggests"), theme.secondary, this));
    title->addStretch(1);
    // A plain row gets neither a button nor a word here, just the time.
    if (state == State::applied) {
        auto *undo = new QPushButton(QStringLiteral("Undo"), this);
        undo->setObjectName(QStringLiteral("undoButton"));
        undo->setFlat(true);
        undo->setFont(uiFont(11));
        undo->setCursor(Qt::PointingHandCursor);
        undo->setToolTip(QStringLiteral("Take back this change, keeping what was written since"));
        connect(undo, &QPushButton::clicked, this, &ChangeRow::undoClicked);
        title->addWidget(undo);
    } else if (state == State::undone || state == State::rejected) {
        title->addWidget(quiet(state == State::undone ? QStringLiteral("Undone") : QStringLiteral("Rejected"),
                               theme.secondary, this));
    }
    // Worded once, when the row is made; it doesn't count on while the row stays up.
    auto *when = quiet(relativeTime(change.at), theme.secondary, this);
    when->setObjectName(QStringLiteral("changeTime"));
    title->addWidget(when);
    column->addLayout(title);

    const Group groups[] = {{change.addedLines(), "plus", "Added", false},
                            {change.completedLines(), "checkmark", "Ticked off", true},
                            {change.reopenedLines(), "arrow.uturn.backward", "Unticked", false},
                            {change.editedLines(), "pencil", "Changed", false},
                            {change.removedLines(), "minus", "Removed", true}};
    const QFont lineFont = uiFont(12);
    // Room for three wrapped text lines; the label can't grow past that, so one very long line
    // can't fill the list.
    const int maxHeight = QFontMetrics(lineFont).lineSpacing() * 3;
    for (const Group &g : groups) {
        // The limit holds for each group by itself: 15 added lines show 12 and "and 3 more",
        // whatever the other groups hold.
        for (qsizetype i = 0; i < g.lines.size() && i < shownLines; ++i) {
            auto *line = new QHBoxLayout;
            line->setSpacing(8);
            auto *mark = new QLabel(this);
            mark->setFixedWidth(14);
            mark->setPixmap(Icons::pixmap(QString::fromLatin1(g.symbol), author, 11, devicePixelRatioF()));
            mark->setAccessibleName(QString::fromLatin1(g.label));
            line->addWidget(mark, 0, Qt::AlignTop);
            auto *text = new QLabel(this);
            text->setObjectName(QStringLiteral("changeLine"));
            // Note text may look like markup; as plain text it is shown literally instead of being
            // rendered as rich text.
            text->setTextFormat(Qt::PlainText);
            text->setWordWrap(true);
            text->setFont(lineFont);
            text->setMaximumHeight(maxHeight);
            QFont f = lineFont;
            f.setStrikeOut(g.struck);
            text->setFont(f);
            QPalette pal = text->palette();
            pal.setColor(QPalette::WindowText, g.struck ? theme.secondary : theme.text);
            text->setPalette(pal);
            text->setText(g.lines[i]);
            line->addWidget(text, 1);
            column->addLayout(line);
        }
        if (g.lines.size() > shownLines) {
            auto *more = quiet(QStringLiteral("and %1 more").arg(g.lines.size() - shownLines), theme.secondary, this);
            more->setObjectName(QStringLiteral("changeMore"));
            // The mark's width of 14 plus the spacing of 8, so the words line up with the text
            // above them.
            more->setContentsMargins(22, 0, 0, 0);
            column->addWidget(more);
        }
    }

    if (suggested) {
        auto *actions = new QHBoxLayout;
        actions->setContentsMargins(0, 4, 0, 0);
        actions->setSpacing(8);
        actions->addStretch(1);
        auto *accept = new QPushButton(QStringLiteral("Accept"), this);
        accept->setObjectName(QStringLiteral("acceptButton"));
        accept->setToolTip(QStringLiteral("Put this change in the note, merged with what was written since"));
        accept->setDefault(true);
        QPalette pal = accept->palette();
        pal.setColor(QPalette::Button, author);
        pal.setColor(QPalette::ButtonText, Qt::white);
        accept->setPalette(pal);
        auto *reject = new QPushButton(QStringLiteral("Reject"), this);
        reject->setObjectName(QStringLiteral("rejectButton"));
        connect(accept, &QPushButton::clicked, this, &ChangeRow::acceptClicked);
        connect(reject, &QPushButton::clicked, this, &ChangeRow::rejectClicked);
        actions->addWidget(accept);
        actions->addWidget(reject);
        actions->addStretch(1);
        column->addLayout(actions);
    }

    // The effect covers the row with its children, so text, marks and avatar dim together.
    if (state == State::undone || state == State::rejected) {
        auto *dim = new QGraphicsOpacityEffect(this);
        dim->setOpacity(0.5);
        setGraphicsEffect(dim);
    }

    // What assistive tools read for the row as a whole: author, summary and, where it applies,
    // that the change isn't in the note. It names the author even when the title shows a session.
    QString label = change.author;
    if (suggested)
        label += QStringLiteral(" suggests");
    label += QStringLiteral(", ") + change.summary();
    if (state == State::undone || state == State::rejected)
        label += QStringLiteral(", not in the note");
    setAccessibleName(label);
}

// Goes through the same palette lookup as a person's avatar, so tint, marks and circle agree.
QColor ChangeRow::authorColor() const
{
    return NoteActivity::palette().at(NoteActivity::colorIndex(m_change));
}

QPixmap ChangeRow::avatar(const NoteChange &change, qreal ratio)
{
    if (change.isAgent())
        return AgentAvatar::pixmap(change.author, avatarSize, ratio, true);
    // Sized in device pixels but painted in logical ones: at a ratio of 2 the pixmap is 60 by 60
    // and the circle is still drawn as 30 by 30. The ratio has to be set before the painter opens
    // for that to hold, and the fill is needed because a new pixmap's content is undefined.
    QPixmap out(QSize(avatarSize, avatarSize) * ratio);
    out.setDevicePixelRatio(ratio);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(NoteActivity::palette().at(NoteActivity::colorIndex(change)));
    const QRectF circle(0, 0, avatarSize, avatarSize);
    p.drawEllipse(circle);
    // A person: the first letter of the name, none for an empty name.
    if (!change.author.isEmpty()) {
        p.setPen(Qt::white);
        p.setFont(uiFont(14, QFont::DemiBold));
        // A character outside the Basic Multilingual Plane takes two UTF-16 units; taking one
        // would leave half a surrogate pair, which can't be drawn.
        const qsizetype first = change.author.at(0).isHighSurrogate() && change.author.size() > 1 ? 2 : 1;
        p.drawText(circle, Qt::AlignCenter, change.author.left(first).toUpper());
    }
    return out;
}

void ChangeRow::paintEvent(QPaintEvent *event)
{
    // The tint is the author's colour at 10% opacity. Child widgets paint after their parent, so
    // the text stays on top of it.
    if (m_state == State::suggested) {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = authorColor();
        fill.setAlphaF(0.10f);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 10, 10);
        p.fillPath(path, fill);
    }
    QWidget::paintEvent(event);
}
