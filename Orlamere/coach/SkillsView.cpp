/*
 * Presents a Coach's lessons as a scrolling page of chapter cards and lesson rows, with progress,
 * buttons and a tips switch. The constructor makes the switch and the restart button once;
 * rebuild() builds the rest of the page around them and notes the widgets that vary, and refresh()
 * writes the coach's current state into those. A change in the coach comes in through
 * coachChanged(), which picks between the two. Clicks go the other way through act(), which
 * changes the coach first and then calls the owner's callback. The coach is held by reference, so
 * it has to outlive the view.
 */
#include "coach/SkillsView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "coach/KeyCaps.h"
#include "ui/Icons.h"
#include "ui/UiFont.h"

namespace {

const QColor sealGreen(52, 199, 89);

// Sets both roles because the one a widget's text is drawn with depends on its kind and the style;
// labels and the check box can then share this helper.
void colour(QWidget *w, const QColor &c)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, c);
    pal.setColor(QPalette::ButtonText, c);
    w->setPalette(pal);
}

QLabel *label(const QString &text, double size, QFont::Weight weight, const QColor &c, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setFont(uiFont(size, weight));
    colour(l, c);
    return l;
}

// The fixed width of 18 holds both the 14 and the 16 point symbols, so a chapter's title doesn't
// shift when refresh() swaps in the larger seal.
QLabel *symbolLabel(const QString &symbol, const QColor &c, int size, QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setPixmap(Icons::pixmap(symbol, c, size, parent->devicePixelRatioF()));
    l->setFixedWidth(18);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

QPushButton *borderless(const QString &text, const QColor &c, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setFlat(true);
    b->setFont(uiFont(12, QFont::Medium));
    b->setCursor(Qt::PointingHandCursor);
    // The colour is written into the style sheet as text, so a later palette change wouldn't reach
    // it. A new theme needs a new button, which rebuild() provides.
    b->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; padding: 2px 4px; }").arg(c.name()));
    return b;
}

// The page header's ring: learned lessons as an arc from the top, clockwise, their number inside.
class Ring : public QWidget
{
public:
    Ring(Coach::Progress progress, const WindowTheme &theme, QWidget *parent)
        : QWidget(parent)
        , m_progress(progress)
        , m_theme(theme)
    {
        setFixedSize(54, 54);
    }
    void setProgress(Coach::Progress progress)
    {
        m_progress = progress;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half of the 5 wide pen falls outside the path. The inset of 2.5 keeps the stroke within
        // the widget: 54 across leaves a circle of 49.
        const QRectF r = QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5);
        p.setPen(QPen(m_theme.separator, 5, Qt::SolidLine, Qt::FlatCap));
        p.drawEllipse(r);
        // Without the check, an empty total would divide by zero; without the cast, whole-number
        // division would give 0 until everything is learned.
        const double fraction = m_progress.total > 0 ? double(m_progress.done) / m_progress.total : 0;
        if (fraction > 0) {
            p.setPen(QPen(m_theme.accent, 5, Qt::SolidLine, Qt::RoundCap));
            // Qt counts arcs in sixteenths of a degree, counterclockwise from three o'clock. So 90
            // * 16 starts at the top and the negative span runs clockwise: 3 of 12 gives 0.25 *
            // 360 * 16 = 1440, a quarter turn ending at three o'clock.
            p.drawArc(r, 90 * 16, -int(std::round(fraction * 360 * 16)));
        }
        QFont f = uiFont(17, QFont::Bold);
        f.setStyleHint(QFont::Monospace);
        p.setFont(f);
        p.setPen(m_theme.text);
        p.drawText(rect(), Qt::AlignCenter, QString::number(m_progress.done));
    }

private:
    Coach::Progress m_progress;
    WindowTheme m_theme;
};

// A chapter's bar: the learned share in the chapter's tone.
class Bar : public QWidget
{
public:
    Bar(Coach::Progress progress, QColor tone, const WindowTheme &theme, QWidget *parent)
        : QWidget(parent)
        , m_progress(progress)
        , m_tone(std::move(tone))
        , m_theme(theme)
    {
        setFixedHeight(4);
    }
    // The tone comes along with the progress because a finished chapter changes colour too. The
    // repaint is only scheduled here, so several calls in one turn of the event loop can share it.
    void set(Coach::Progress progress, QColor tone)
    {
        m_progress = progress;
        m_tone = std::move(tone);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_theme.codeBG);
        p.drawRoundedRect(QRectF(rect()), 2, 2);
        // At a width of 200, 3 of 8 learned fills 75. An empty total fills nothing and avoids the
        // division.
        const double w = m_progress.total > 0 ? width() * double(m_progress.done) / m_progress.total : 0;
        if (w > 0) {
            p.setBrush(m_tone);
            p.drawRoundedRect(QRectF(0, 0, w, height()), 2, 2);
        }
    }

private:
    Coach::Progress m_progress;
    QColor m_tone;
    WindowTheme m_theme;
};

// The flat surface a chapter sits on.
class Surface : public QWidget
{
public:
    Surface(const WindowTheme &theme, QWidget *parent) : QWidget(parent), m_theme(theme) { }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(WindowTheme::faded(m_theme.separator, 0.7), 1));
        p.setBrush(WindowTheme::faded(m_theme.codeBG, 0.45));
        // The half-pixel inset centres the 1 wide outline on pixels and keeps it from being cut
        // off at the widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    }

private:
    WindowTheme m_theme;
};

} // namespace

// An empty onRestart falls back to restarting the onboarding on the coach directly, so the button
// works either way. The switch and the button must exist before the first rebuild(), which places
// them in the page; until then they have no parent.
SkillsView::SkillsView(Coach &coach, const WindowTheme &theme, std::function<void()> onShow,
                       std::function<void()> onRestart, QWidget *parent)
    : QScrollArea(parent)
    , m_coach(coach)
    , m_theme(theme)
    , m_onShow(std::move(onShow))
    , m_onRestart(onRestart ? std::move(onRestart) : std::function<void()>([&coach] { coach.restartOnboarding(); }))
{
    setObjectName(QStringLiteral("skillsView"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // A bar that came and went would change the page's width, and with it the wrapping that
    // fitHeight() has measured.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_tips = new QCheckBox(QStringLiteral("Show tips"));
    m_tips->setFont(uiFont(12, QFont::Medium));
    // Only a real difference is written to the coach, so a switch that merely catches up with it
    // causes no further change.
    connect(m_tips, &QCheckBox::toggled, this, [this](bool on) {
        if (on != m_coach.enabled())
            m_coach.setEnabled(on);
    });
    m_restart = new QPushButton(QStringLiteral("Restart Onboarding"));
    m_restart->setObjectName(QStringLiteral("restartOnboarding"));
    m_restart->setFont(uiFont(12, QFont::Medium));
    connect(m_restart, &QPushButton::clicked, this, [this] { act(m_onRestart); });
    connect(&coach, &Coach::changed, this, &SkillsView::coachChanged);
    rebuild();
}

// The order counts as well as the content: the same lessons in another order compare as different,
// and coachChanged() then rebuilds.
QStringList SkillsView::lessonIds(const QList<Coach::Lesson> &lessons)
{
    QStringList out;
    for (const Coach::Lesson &lesson : lessons)
        out << lesson.id;
    return out;
}

void SkillsView::coachChanged()
{
    // The lessons stay the same while the coach moves on: their rows change in place, and the
    // list stays where the user scrolled it.
    if (lessonIds(m_coach.myLessons()) != m_builtLessons)
        rebuild();
    else
        refresh();
}

// Colours are copied into palettes, style sheets, pixmaps and the painted widgets as they are
// made, so refresh() alone would leave much of the old theme in place.
void SkillsView::setTheme(const WindowTheme &theme)
{
    m_theme = theme;
    rebuild();
}

QString SkillsView::summary() const
{
    const Coach::Progress t = m_coach.total();
    if (t.done == t.total)
        return QStringLiteral("All %1 learned. You know Tobu.").arg(t.done);
    return QStringLiteral("%1 of %2 learned. Hints show the rest as you go.").arg(t.done).arg(t.total);
}

// The work comes first so that the callback finds the coach already changed. Either function may
// be empty and is then skipped, as calling an empty std::function throws.
void SkillsView::act(const std::function<void()> &work)
{
    if (work)
        work();
    if (m_onShow)
        m_onShow();
}

void SkillsView::rebuild()
{
    // Read before the old page is taken out, since the scroll range belongs to that page.
    const int scrolled = verticalScrollBar()->value();
    // The switch and the button outlive each page, so their state and focus stay put.
    if (QWidget *old = takeWidget()) {
        // Both are children of the old page. Left there, they would be deleted with it and the two
        // member pointers would dangle.
        m_tips->setParent(nullptr);
        m_restart->setParent(nullptr);
        // A rebuild can be reached from a click on a button of this very page. Deferring the
        // deletion keeps that button alive until its handler has returned.
        old->deleteLater();
    }
    // These entries point into the old page. They have to be gone before chapterCard() and
    // lessonRow() append the new ones, or refresh() would write to deleted widgets.
    m_chapterParts.clear();
    m_lessonParts.clear();
    m_builtLessons = lessonIds(m_coach.myLessons());
    auto *page = new QWidget;
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, m_theme.editorBG);
    pal.setColor(QPalette::WindowText, m_theme.text);
    page->setPalette(pal);
    page->setAutoFillBackground(true);
    viewport()->setPalette(pal);
    auto *outer = new QHBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *columnHolder = new QWidget(page);
    columnHolder->setMaximumWidth(560);
    outer->addStretch(1);
    // The large stretch gives the column nearly all the width until it reaches its maximum of 560.
    // Beyond that the two outer stretches share the rest and centre it: a page of 800 leaves 120
    // on each side.
    outer->addWidget(columnHolder, 100);
    outer->addStretch(1);
    auto *column = new QVBoxLayout(columnHolder);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    m_ring = new Ring(m_coach.total(), m_theme, columnHolder);
    header->addWidget(m_ring);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(label(QStringLiteral("Skills"), 20, QFont::DemiBold, m_theme.text, columnHolder));
    m_summary = label(QString(), 11.5, QFont::Normal, m_theme.secondary, columnHolder);
    m_summary->setObjectName(QStringLiteral("skillsSummary"));
    titles->addWidget(m_summary);
    header->addLayout(titles, 1);
    column->addLayout(header);

    for (Coach::Chapter chapter : Coach::allChapters())
        column->addWidget(chapterCard(chapter, columnHolder));

    auto *footer = new QHBoxLayout;
    // The switch is kept from page to page, so it still has the former theme's colour at this
    // point.
    colour(m_tips, m_theme.text);
    m_tips->setParent(columnHolder);
    m_restart->setParent(columnHolder);
    footer->addWidget(m_tips);
    footer->addStretch(1);
    footer->addWidget(m_restart);
    column->addLayout(footer);
    column->addStretch(1);
    setWidget(page);
    // The cards were made with placeholder texts and symbols; this fills them in, and it needs
    // both part lists to be complete.
    refresh();
    // A position beyond the new page's range is clamped by the scroll bar.
    verticalScrollBar()->setValue(scrolled);
    // The labels get their final widths only once the layout has run, so the measuring waits for
    // the event loop. With the view as context, the call is dropped if the view is destroyed
    // first.
    QTimer::singleShot(0, this, &SkillsView::fitHeight);
}

void SkillsView::refresh()
{
    // Ring is known only in this source file, so the member is a plain QWidget. The cast holds
    // because rebuild() puts nothing but a Ring there; the same goes for the Bar below.
    static_cast<Ring *>(m_ring)->setProgress(m_coach.total());
    m_summary->setText(summary());
    for (const ChapterParts &c : std::as_const(m_chapterParts)) {
        const Coach::Progress p = m_coach.progress(c.chapter);
        const bool finished = p.done == p.total;
        c.symbol->setPixmap(
            finished ? Icons::pixmap(QStringLiteral("checkmark.seal.fill"), sealGreen, 16, devicePixelRatioF())
                     : Icons::pixmap(Coach::symbol(c.chapter), m_theme.accent, 14, devicePixelRatioF()));
        c.count->setText(QStringLiteral("%1/%2").arg(p.done).arg(p.total));
        static_cast<Bar *>(c.bar)->set(p, finished ? sealGreen : m_theme.accent);
        // The button needs three things at once: the coach is resting, this chapter is the next
        // one, and none of its lessons is learned yet.
        c.startNow->setVisible(m_coach.restUntil() && m_coach.nextChapter() == c.chapter && p.done == 0);
    }
    for (const LessonParts &l : std::as_const(m_lessonParts)) {
        const bool learned = m_coach.done().contains(l.id);
        l.mark->setPixmap(
            learned ? Icons::pixmap(QStringLiteral("checkmark.circle.fill"), m_theme.accent, 14, devicePixelRatioF())
                    : Icons::pixmap(QStringLiteral("circle"), m_theme.secondary, 14, devicePixelRatioF()));
        l.mark->setObjectName(learned ? QStringLiteral("learned") : QStringLiteral("open"));
        colour(l.title, learned ? m_theme.secondary : m_theme.text);
        l.button->setText(learned ? QStringLiteral("Again") : QStringLiteral("Show Me"));
    }
    // Setting the switch from the coach must not be reported as a user's toggle. The signals stay
    // blocked until the function returns.
    const QSignalBlocker quiet(m_tips);
    m_tips->setChecked(m_coach.enabled());
}

void SkillsView::fitHeight()
{
    // The scroll area lays its page out by plain height hints, which know nothing of the texts
    // wrapping at this width: each wrapping text asks for the height it needs at the width it got.
    QWidget *page = widget();
    if (!page)
        return;
    // Each pass replaces the earlier minimum, so a text that needed three lines in a narrow window
    // can shrink again in a wide one. A width of 0 means the label has not been laid out yet.
    for (QLabel *text : page->findChildren<QLabel *>())
        if (text->wordWrap() && text->width() > 0)
            text->setMinimumHeight(text->heightForWidth(text->width()));
}

void SkillsView::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    // Once the new widths are laid out.
    QTimer::singleShot(0, this, &SkillsView::fitHeight);
}

QWidget *SkillsView::chapterCard(Coach::Chapter chapter, QWidget *parent)
{
    const Coach::Progress p = m_coach.progress(chapter);
    auto *card = new Surface(m_theme, parent);
    card->setObjectName(QStringLiteral("chapter:") + Coach::id(chapter));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    QLabel *symbol = symbolLabel(Coach::symbol(chapter), m_theme.accent, 14, card);
    header->addWidget(symbol);
    auto *names = new QVBoxLayout;
    names->setSpacing(1);
    names->addWidget(label(Coach::title(chapter), 13, QFont::DemiBold, m_theme.text, card));
    names->addWidget(label(Coach::subtitle(chapter), 11.5, QFont::Normal, m_theme.secondary, card));
    header->addLayout(names);
    header->addStretch(1);
    auto *start = borderless(QStringLiteral("Start Now"), m_theme.accent, card);
    start->setObjectName(QStringLiteral("startNow"));
    // continueNow() takes no chapter. It fits this card because refresh() shows the button only on
    // the chapter the coach will go to next.
    connect(start, &QPushButton::clicked, this, [this] { act([this] { m_coach.continueNow(); }); });
    header->addWidget(start);
    auto *count = label(QString(), 11.5, QFont::Normal, m_theme.secondary, card);
    count->setObjectName(QStringLiteral("count"));
    header->addWidget(count);
    column->addLayout(header);
    auto *bar = new Bar(p, m_theme.accent, m_theme, card);
    column->addWidget(bar);
    // The values follow the field order of ChapterParts. The symbol and the count are both QLabel
    // pointers, so swapping them would still compile.
    m_chapterParts.append({chapter, symbol, count, bar, start});

    // Rows keep the coach's order within their chapter, and each lessonRow() call also adds its
    // entry to m_lessonParts.
    for (const Coach::Lesson &lesson : m_coach.myLessons())
        if (lesson.chapter == chapter)
            column->addWidget(lessonRow(lesson, card));
    return card;
}

QWidget *SkillsView::lessonRow(const Coach::Lesson &lesson, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("lesson:") + lesson.id);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 2, 0, 2);
    line->setSpacing(8);
    QLabel *markLabel = symbolLabel(QStringLiteral("circle"), m_theme.secondary, 14, row);
    // Aligned to the top, the mark stays beside the title however many lines the body wraps to.
    line->addWidget(markLabel, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    QLabel *title = label(lesson.title, 13, QFont::Normal, m_theme.text, row);
    texts->addWidget(title);
    auto *body = label(lesson.body, 11.5, QFont::Normal, m_theme.secondary, row);
    body->setWordWrap(true);
    // A wrapping text otherwise settles at its narrowest; it takes the row's width instead.
    body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    body->setMinimumWidth(160);
    texts->addWidget(body);
    if (!lesson.keys.isEmpty()) {
        texts->addSpacing(2);
        texts->addWidget(new KeyCaps(lesson.keys, m_theme, 10.5, row));
    }
    line->addLayout(texts, 1);
    line->addSpacing(6);
    auto *button = borderless(QStringLiteral("Show Me"), m_theme.accent, row);
    button->setObjectName(QStringLiteral("show"));
    // The id is copied into both lambdas because the lesson is only a reference, while the button
    // may be clicked long after the list it came from has gone.
    connect(button, &QPushButton::clicked, this, [this, id = lesson.id] { act([this, id] { m_coach.replay(id); }); });
    line->addWidget(button, 0, Qt::AlignTop);
    m_lessonParts.append({lesson.id, markLabel, title, button});
    return row;
}
