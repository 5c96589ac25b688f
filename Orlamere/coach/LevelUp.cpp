/*
 * Dims its whole area, centres a card on it and plays a burst around the card's badge. The
 * constructor builds the card, resizeEvent() places it and showEvent() starts the animation, whose
 * value lands in m_burst; the badge reads that field through a reference at each paint. Nothing
 * here closes the widget itself: the buttons and a click on the backdrop only tell the coach. Both
 * the card and the backdrop accept presses, so these don't fall through to what lies below.
 */
#include "coach/LevelUp.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "theme/Motion.h"
#include "ui/CardShadow.h"
#include "ui/Icons.h"
#include "ui/UiFont.h"

namespace {

constexpr int levelCardWidth = 340;
constexpr double levelCardRadius = 20;
constexpr int dots = 14;
constexpr double flight = 70; // how far the dots fly from the badge's centre

// The card: it takes the clicks that land on it, so that only the backdrop closes the level-up.
class LevelCard : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(palette().color(QPalette::Window));
        p.drawRoundedRect(QRectF(rect()), levelCardRadius, levelCardRadius);
    }
};

// The chapter's badge with its dots, which fly out and fade as `burst` goes from 0 to 1.
class Badge : public QWidget
{
public:
    // `burst` is kept as a reference, not a value: the caller has to pass a variable that outlives
    // the painting, as LevelUp does with m_burst. A temporary would leave it dangling.
    Badge(Coach::Chapter chapter, const WindowTheme &theme, const double &burst, QWidget *parent)
        : QWidget(parent)
        , m_symbol(Coach::symbol(chapter))
        , m_theme(theme)
        , m_burst(burst)
    {
        // Room for the dots' flight around the 64 pt disc.
        setFixedSize(2 * int(flight) + 12, 2 * int(flight) - 20);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF c = QRectF(rect()).center();
        p.setPen(Qt::NoPen);
        for (int i = 0; i < dots; ++i) {
            const double a = double(i) / dots * 2 * M_PI;
            // Dots stand 360 / 14, about 25.7 degrees, apart and each moves along its own ray: at
            // a burst of 0.5 they are 35 from the centre and half faded.
            const QPointF at = c + QPointF(flight * std::cos(a), flight * std::sin(a)) * m_burst;
            QColor colour = i % 2 ? QColor(255, 204, 0) : m_theme.accent;
            // The easing overshoots, so the burst passes 1 for a while and 1 - burst turns
            // negative; the clamp keeps the alpha in range.
            colour.setAlphaF(std::clamp(1.0 - m_burst, 0.0, 1.0));
            p.setBrush(colour);
            p.drawEllipse(at, 3, 3);
        }
        // The disc grows from a radius of 12.8 to 32, and briefly beyond during the overshoot. It
        // is painted after the dots, which so come out from behind it.
        const double scale = 0.4 + 0.6 * m_burst;
        p.translate(c);
        p.scale(scale, scale);
        QLinearGradient gradient(QPointF(0, -32), QPointF(0, 32));
        gradient.setColorAt(0, m_theme.accent.lighter(118));
        gradient.setColorAt(1, m_theme.accent);
        p.setBrush(gradient);
        p.drawEllipse(QPointF(0, 0), 32, 32);
        const QPixmap symbol = Icons::pixmap(m_symbol, Qt::white, 28, devicePixelRatioF());
        p.drawPixmap(QPointF(-14, -14), symbol);
    }

private:
    QString m_symbol;
    WindowTheme m_theme;
    const double &m_burst;
};

QPushButton *plainButton(const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

LevelUp::LevelUp(Coach::Chapter chapter, const WindowTheme &theme, Coach &coach, QWidget *parent)
    : QWidget(parent)
    , m_chapter(chapter)
    , m_theme(theme)
    , m_coach(coach)
{
    setObjectName(QStringLiteral("coachLevelUp"));
    m_card = new LevelCard(this);
    m_card->setObjectName(QStringLiteral("coachLevelUpCard"));
    // LevelCard fills itself from the Window role, and the title inherits WindowText; the smaller
    // text gets its own colour below.
    QPalette pal = m_card->palette();
    pal.setColor(QPalette::Window, theme.editorBG);
    pal.setColor(QPalette::WindowText, theme.text);
    m_card->setPalette(pal);
    auto *column = new QVBoxLayout(m_card);
    column->setContentsMargins(24, 8, 24, 24);
    column->setSpacing(8);
    auto *badge = new Badge(chapter, theme, m_burst, m_card);
    column->addWidget(badge, 0, Qt::AlignHCenter);
    auto *title = new QLabel(titleText(), m_card);
    title->setFont(uiFont(19, QFont::Bold));
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    auto *text = new QLabel(sentence(), m_card);
    text->setObjectName(QStringLiteral("coachLevelUpText"));
    text->setFont(uiFont(13));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignHCenter);
    QPalette secondary = text->palette();
    secondary.setColor(QPalette::WindowText, theme.secondary);
    text->setPalette(secondary);
    column->addWidget(text);
    // After the last chapter there is no next one: no buttons are made, m_later and m_start stay
    // null, and a click on the backdrop is the way out.
    if (const auto next = Coach::following(chapter)) {
        auto *buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        buttons->setContentsMargins(0, 6, 0, 0);
        m_later = plainButton(QStringLiteral("Later"), m_card);
        m_later->setStyleSheet(
            QStringLiteral("QPushButton { border: none; color: %1; padding: 6px 8px; }").arg(theme.secondary.name()));
        m_start = plainButton(QStringLiteral("Start ") + Coach::title(*next) + QStringLiteral(" Now"), m_card);
        m_start->setFont(uiFont(13, QFont::DemiBold));
        m_start->setStyleSheet(
            QStringLiteral("QPushButton { border: none; color: white; background: %1; border-radius: 14px; "
                           "padding: 6px 12px; }")
                .arg(theme.accent.name()));
        connect(m_later, &QPushButton::clicked, this, [this] { m_coach.dismissLevelUp(); });
        connect(m_start, &QPushButton::clicked, this, [this] { m_coach.continueNow(); });
        buttons->addStretch(1);
        buttons->addWidget(m_later);
        buttons->addWidget(m_start);
        buttons->addStretch(1);
        column->addLayout(buttons);
    }
    m_card->setFixedWidth(levelCardWidth);

    m_burstAnimation.setStartValue(0.0);
    m_burstAnimation.setEndValue(1.0);
    m_burstAnimation.setDuration(700);
    // A spring with a slight overshoot.
    m_burstAnimation.setEasingCurve(QEasingCurve(QEasingCurve::OutBack));
    connect(&m_burstAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_burst = v.toDouble();
        // Repainting the card repaints the badge in it, which picks up the new m_burst.
        m_card->update();
    });
}

QString LevelUp::titleText() const
{
    return Coach::title(m_chapter) + QStringLiteral(" complete");
}

QString LevelUp::sentence() const
{
    // Has to branch on the same condition as the constructor's buttons, since this text offers to
    // start the next chapter now.
    if (const auto next = Coach::following(m_chapter))
        return QStringLiteral("Next up: ") + Coach::title(*next) + QStringLiteral(". ") + Coach::subtitle(*next)
            + QStringLiteral(". It starts in a few hours, or now if you like.");
    return QStringLiteral("You know Tobu now. Skills are in Help whenever you want them.");
}

void LevelUp::showEvent(QShowEvent *)
{
    // The burst plays once, the first time the level-up shows.
    if (m_burstStarted)
        return;
    m_burstStarted = true;
    // At 1 the badge has its full size and the dots are fully transparent, so the end state shows
    // without movement.
    if (Motion::reduced()) {
        m_burst = 1;
        return;
    }
    m_burstAnimation.start();
}

void LevelUp::resizeEvent(QResizeEvent *)
{
    // heightForWidth() gives -1 when a layout's height doesn't depend on its width; the size hint
    // stands in then. In an area of 1000 by 700, a card 300 high lands at 330, 200.
    const int h = m_card->layout()->heightForWidth(levelCardWidth) > 0
        ? m_card->layout()->heightForWidth(levelCardWidth)
        : m_card->sizeHint().height();
    m_card->setGeometry((width() - levelCardWidth) / 2, (height() - h) / 2, levelCardWidth, h);
}

void LevelUp::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), WindowTheme::faded(Qt::black, 0.12));
    // The shadow falls outside the card's rectangle, where the card can't paint, so its parent
    // draws it here, beneath it.
    paintCardShadow(p, QRectF(m_card->geometry()), levelCardRadius, 12, 30, 0.25);
}

void LevelUp::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    // Other mouse buttons are swallowed without closing. The position and the card's geometry are
    // both in this widget's coordinates, so they compare directly.
    if (event->button() == Qt::LeftButton && !m_card->geometry().contains(event->position().toPoint()))
        m_coach.dismissLevelUp();
}
