/*
 * Builds and paints the coach's card for one lesson: a header with the chapter and its progress,
 * above a stack of two pages, the lesson and the "Nice." that replaces it. The constructor creates
 * both pages at once; later calls only switch the page, recolour or repaint. Lesson and theme are
 * kept as copies, while progress is read from the coach each time it is drawn, so refresh() has to
 * be called when it changes. The menu's actions go straight to the coach and don't touch the card.
 */
#include "coach/HintCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "coach/KeyCaps.h"
#include "ui/Icons.h"
#include "ui/UiFont.h"

namespace {

constexpr int cardPadding = 14;
constexpr double cardRadius = 14;

// The chapter's lessons as small capsules, the learned ones filled.
class Capsules : public QWidget
{
public:
    // Both values are asked for at each use instead of being stored, so a change of progress or
    // theme needs no copy pushed in here. The functions capture the card, which is this widget's
    // parent.
    Capsules(std::function<QList<bool>()> filled, std::function<WindowTheme()> theme, QWidget *parent)
        : QWidget(parent)
        , m_filled(std::move(filled))
        , m_theme(std::move(theme))
    {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        // Each capsule is 10 wide with gaps of 3: four lessons take 4 * 10 + 3 * 3 = 49. A chapter
        // without lessons gives 0, where the formula alone would give -3.
        const int n = int(m_filled().size());
        return {n > 0 ? n * 10 + (n - 1) * 3 : 0, 3};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const WindowTheme theme = m_theme();
        const QList<bool> filled = m_filled();
        for (qsizetype i = 0; i < filled.size(); ++i) {
            p.setBrush(filled[i] ? theme.accent : theme.separator);
            // The step of 13 is a capsule plus its gap and has to match sizeHint(), or the last
            // capsule is cut off.
            p.drawRoundedRect(QRectF(i * 13.0, (height() - 3) / 2.0, 10, 3), 1.5, 1.5);
        }
    }

private:
    std::function<QList<bool>()> m_filled;
    std::function<WindowTheme()> m_theme;
};

} // namespace

HintCard::HintCard(const Coach::Lesson &lesson, const WindowTheme &theme, Coach &coach, QWidget *parent)
    : QWidget(parent)
    , m_lesson(lesson)
    , m_theme(theme)
    , m_coach(coach)
{
    setObjectName(QStringLiteral("coachCard"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(cardPadding, cardPadding, cardPadding, cardPadding);
    column->setSpacing(8);

    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    m_symbol = new QLabel(this);
    m_chapter = new QLabel(Coach::title(lesson.chapter).toUpper(), this);
    QFont chapterFont = uiFont(10, QFont::Bold);
    chapterFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    m_chapter->setFont(chapterFont);
    m_progress = new Capsules([this] { return capsules(); }, [this] { return m_theme; }, this);
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("coachCardMenu"));
    m_close->setAutoRaise(true);
    // A press opens the menu at once; the button has no action of its own.
    m_close->setPopupMode(QToolButton::InstantPopup);
    m_close->setStyleSheet(
        QStringLiteral("QToolButton { border: none; } QToolButton::menu-indicator { image: none; }"));
    m_close->setToolTip(QStringLiteral("Close"));
    auto *menu = new QMenu(m_close);
    menu->addAction(QStringLiteral("Skip This Tip"), this, [this] { m_coach.skip(); });
    menu->addAction(QStringLiteral("Turn Off Tips"), this, [this] { m_coach.setEnabled(false); });
    m_close->setMenu(menu);
    header->addWidget(m_symbol);
    header->addWidget(m_chapter);
    header->addWidget(m_progress);
    header->addStretch(1);
    header->addWidget(m_close);
    column->addLayout(header);

    m_body = new QStackedWidget(this);
    auto *lessonPage = new QWidget(m_body);
    auto *lessonColumn = new QVBoxLayout(lessonPage);
    lessonColumn->setContentsMargins(0, 0, 0, 0);
    lessonColumn->setSpacing(4);
    m_title = new QLabel(lesson.title, lessonPage);
    m_title->setObjectName(QStringLiteral("coachCardTitle"));
    m_title->setFont(uiFont(15, QFont::DemiBold));
    m_title->setWordWrap(true);
    m_text = new QLabel(lesson.body, lessonPage);
    m_text->setObjectName(QStringLiteral("coachCardBody"));
    m_text->setFont(uiFont(12.5));
    m_text->setWordWrap(true);
    lessonColumn->addWidget(m_title);
    lessonColumn->addWidget(m_text);
    if (!lesson.keys.isEmpty()) {
        lessonColumn->addSpacing(2);
        lessonColumn->addWidget(new KeyCaps(lesson.keys, theme, 13, lessonPage));
    }
    auto *donePage = new QWidget(m_body);
    auto *doneRow = new QHBoxLayout(donePage);
    doneRow->setContentsMargins(0, 6, 0, 6);
    doneRow->setSpacing(6);
    m_check = new QLabel(donePage);
    m_nice = new QLabel(QStringLiteral("Nice."), donePage);
    m_nice->setFont(uiFont(15, QFont::DemiBold));
    doneRow->addWidget(m_check);
    doneRow->addWidget(m_nice);
    doneRow->addStretch(1);
    // setDone() picks the pages by index, so the lesson has to be added first (0) and the "Nice."
    // page second (1).
    m_body->addWidget(lessonPage);
    m_body->addWidget(donePage);
    column->addWidget(m_body);
    // Comes last because it colours labels from the header and both pages.
    applyTheme();
}

QList<bool> HintCard::capsules() const
{
    const Coach::Progress p = m_coach.progress(m_lesson.chapter);
    QList<bool> filled;
    // The first `done` capsules are filled, whichever lessons were learned: 2 of 5 gives true,
    // true, false, false, false.
    for (int i = 0; i < p.total; ++i)
        filled.append(i < p.done);
    return filled;
}

void HintCard::setDone(bool done)
{
    m_done = done;
    m_close->setVisible(!done);
    m_body->setCurrentIndex(done ? 1 : 0);
    refresh();
}

void HintCard::setTheme(const WindowTheme &theme)
{
    m_theme = theme;
    // Key caps keep their own copy of the theme, which applyTheme() doesn't reach.
    for (KeyCaps *caps : findChildren<KeyCaps *>())
        caps->setTheme(theme);
    applyTheme();
}

void HintCard::refresh()
{
    // The number of capsules follows the chapter's total, so the layout is asked for their width
    // again as well as the repaint.
    m_progress->updateGeometry();
    m_progress->update();
}

int HintCard::heightAt(int width) const
{
    // The page not shown still counts in the stack's hint: ask the shown one.
    const QWidget *page = m_body->currentWidget();
    // At a width of 300 the page gets 272. The wrapped labels make the lesson page's height depend
    // on the width; "Nice." doesn't wrap, so its plain hint serves.
    const int inner = width - 2 * cardPadding;
    const int bodyHeight
        = page->layout()->hasHeightForWidth() ? page->layout()->heightForWidth(inner) : page->sizeHint().height();
    // The button's hint counts even while setDone() hides it, so this term is the same in both
    // states. The 8 added below is the column's spacing.
    const int headerHeight = std::max({m_chapter->sizeHint().height(), m_close->sizeHint().height(), 14});
    return 2 * cardPadding + headerHeight + 8 + bodyHeight;
}

void HintCard::applyTheme()
{
    // Pixmaps and icons have their colour drawn in, so a new theme means making them again; the
    // check's green is fixed.
    m_symbol->setPixmap(Icons::pixmap(Coach::symbol(m_lesson.chapter), m_theme.accent, 11, devicePixelRatioF()));
    m_close->setIcon(Icons::icon(QStringLiteral("xmark"), m_theme.secondary, 10));
    m_check->setPixmap(
        Icons::pixmap(QStringLiteral("checkmark.circle.fill"), QColor(52, 199, 89), 20, devicePixelRatioF()));
    const auto colour = [](QLabel *label, const QColor &c) {
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, c);
        label->setPalette(pal);
    };
    colour(m_chapter, m_theme.accent);
    colour(m_title, m_theme.text);
    colour(m_text, m_theme.secondary);
    colour(m_nice, m_theme.text);
    update();
}

void HintCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a unit in, so that the outline, 1 wide, lies within the widget and isn't clipped at its
    // edges.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(WindowTheme::faded(m_theme.accent, 0.35), 1));
    p.setBrush(m_theme.editorBG);
    p.drawRoundedRect(r, cardRadius, cardRadius);
}

void HintCard::mousePressEvent(QMouseEvent *event)
{
    // The card is the coach's: a click on it never reaches the window below.
    event->accept();
}
