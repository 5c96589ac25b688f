/*
 * Shows one article, from a note or a file, as an HTML page in a web view under a small tool bar.
 * reload() reads the text and sends a page only when it differs from the one loaded, while
 * restyle() colours the widgets and applyLook() changes the page's look by script. Scripts wait
 * for m_ready, which reload() clears and loaded() sets before it restores the reading position.
 * The look controls only write settings; the change signal then leads back to restyle().
 */
#include "readerviews/ReaderView.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "desktop/OutsidePath.h"
#include "notes/LockManager.h"
#include "platform/Defaults.h"
#include "platform/ReadTextFile.h"
#include "readerviews/ReaderEngine.h"
#include "store/NoteStore.h"
#include "theme/SystemAppearance.h"
#include "theme/Theme.h"
#include "ui/Icons.h"
#include "ui/WindowTheme.h"

namespace {

constexpr int barButton = 44;

// Resolved afresh on each call and not kept, so the next restyle() sees a changed setting or
// system scheme.
Theme appTheme(const Defaults &defaults)
{
    return Theme::resolve(defaults.stringValue(QStringLiteral("theme"), QStringLiteral("system")),
                          WindowTheme::systemScheme(), defaults);
}

// Replaces the colour's alpha; it doesn't multiply one that is already there.
QColor faded(QColor c, double opacity)
{
    c.setAlphaF(opacity);
    return c;
}

// `over` laid on `under` at that opacity, opaque.
QColor blended(const QColor &under, const QColor &over, double amount)
{
    // Each channel moves from under to over by the given share: white under black at 0.1 gives 1 +
    // (0 - 1) * 0.1 = 0.9.
    const auto mix = [amount](double a, double b) {
        return a + (b - a) * amount;
    };
    return QColor::fromRgbF(float(mix(under.redF(), over.redF())), float(mix(under.greenF(), over.greenF())),
                            float(mix(under.blueF(), over.blueF())));
}

// The line under the tool bar, as wide as the part read.
class ProgressLine : public QWidget
{
public:
    // Points at the reader's own fields instead of copying them, so the reader changes them and
    // then only calls update().
    ProgressLine(QWidget *parent, const double *progress, const QColor *color)
        : QWidget(parent)
        , m_progress(progress)
        , m_color(color)
    {
        setFixedHeight(2);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // At 400 pixels wide and a progress of 0.25 the line is 100 pixels long. The clamp keeps a
        // fraction outside 0 to 1 within the widget.
        p.fillRect(QRectF(0, 0, width() * std::clamp(*m_progress, 0.0, 1.0), height()), faded(*m_color, 0.55));
    }

private:
    const double *m_progress;
    const QColor *m_color;
};

// One look's swatch: a circle of the look's window colour with "Aa" in its text colour, ringed in
// the accent colour when it is the current look.
class Swatch : public QToolButton
{
public:
    static constexpr double circle = 38;
    static constexpr double ringWidth = 2.5;
    // The ring's outer edge lies this far outside the circle.
    static constexpr double ringReach = 4;

    Swatch(QWidget *parent, const ReaderLooks::WindowColors &colors, const QColor &primary, std::optional<QColor> ring)
        : QToolButton(parent)
        , m_colors(colors)
        , m_primary(primary)
        , m_ring(ring)
    {
        // 38 + 2 * 4 = 46, which leaves room for the ring on every side whether or not it is
        // drawn, so all swatches have one size.
        const int side = int(std::ceil(circle + 2 * ringReach));
        setFixedSize(side, side);
        setAutoRaise(true);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF centre = QRectF(rect()).center();
        const QRectF disc(centre.x() - circle / 2, centre.y() - circle / 2, circle, circle);
        p.setPen(Qt::NoPen);
        p.setBrush(m_colors.background);
        p.drawEllipse(disc);
        // A border on the circle's inside.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(faded(m_primary, 0.18), 1));
        // A pen is centred on its path. Drawing half a pixel inward keeps the one-pixel line
        // within the disc.
        p.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
        if (m_ring) {
            // 4 - 2.5 / 2 = 2.75 is the middle of the ring's stroke. It covers 1.5 to 4 pixels
            // outside the disc, leaving a gap of 1.5.
            const double inset = ringReach - ringWidth / 2;
            p.setPen(QPen(*m_ring, ringWidth));
            p.drawEllipse(disc.adjusted(-inset, -inset, inset, inset));
        }
        QFont aa(QStringLiteral("serif"));
        aa.setPointSizeF(9);
        aa.setWeight(QFont::DemiBold);
        p.setFont(aa);
        p.setPen(m_colors.text);
        p.drawText(disc, Qt::AlignCenter, QStringLiteral("Aa"));
    }

private:
    ReaderLooks::WindowColors m_colors;
    QColor m_primary;
    std::optional<QColor> m_ring;
};

} // namespace

ReaderView::ReaderView(const QUuid &note, NoteStore &store, QWidget *parent)
    : QWidget(parent)
    , m_store(&store)
    , m_note(note)
    , m_defaults(store.defaults())
{
    build();
    // The store's signals carry changes to other notes too. reload() compares the finished HTML,
    // so those leave the page and its scroll position alone.
    connect(&store, &NoteStore::notesChanged, this, &ReaderView::reload);
    connect(&store, &NoteStore::libraryChanged, this, &ReaderView::reload);
    reload();
}

// No change signal of the file is connected, so its text is read here and again only when reload()
// is called.
ReaderView::ReaderView(const QString &file, QWidget *parent)
    : QWidget(parent)
    , m_file(file)
    , m_defaults(Defaults::standard())
{
    build();
    reload();
}

ReaderView::~ReaderView()
{
    // The pointer clears itself when the popover is deleted elsewhere, and deleting null does
    // nothing.
    delete m_popover.data();
    // The web view goes before the widgets that hold it.
    m_web.reset();
}

void ReaderView::build()
{
    setMinimumSize(520, 500);
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_bar = new QWidget(this);
    auto *bar = new QHBoxLayout(m_bar);
    bar->setContentsMargins(10, 4, 10, 4);
    bar->setSpacing(6);
    const auto button = [this](const QString &name, const QString &tip) {
        auto *b = new QToolButton(m_bar);
        b->setAutoRaise(true);
        b->setFixedSize(barButton, barButton);
        b->setAccessibleName(name);
        b->setToolTip(tip);
        // Clicking the bar leaves the keyboard with the page, so its scrolling keys go on working.
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    m_close = button(QStringLiteral("Close"), QStringLiteral("Close"));
    connect(m_close, &QToolButton::clicked, this, [this] {
        // Calling an empty std::function throws, so the callback is optional only because of this
        // test.
        if (onClose)
            onClose();
    });
    // A shortcut, not a key handler: once the page has the focus, the web view keeps its keys.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        // The look popover is the reader's own child: Escape there closes only the popover.
        if (m_popover && m_popover->isVisible())
            m_popover->hide();
        else
            m_close->click();
    });
    m_original = button(QStringLiteral("Open Original"), QStringLiteral("Open the original page"));
    connect(m_original, &QToolButton::clicked, this, [this] {
        if (m_originalURL)
            openLink(*m_originalURL);
    });
    m_textAndTheme = button(QStringLiteral("Text and Theme"), QStringLiteral("Text and Theme"));
    m_textAndTheme->setText(QStringLiteral("Aa"));
    QFont aa(QStringLiteral("serif"));
    aa.setPointSizeF(13);
    aa.setWeight(QFont::DemiBold);
    m_textAndTheme->setFont(aa);
    connect(m_textAndTheme, &QToolButton::clicked, this, &ReaderView::showLookPopover);
    bar->addWidget(m_close);
    bar->addStretch(1);
    bar->addWidget(m_original);
    bar->addWidget(m_textAndTheme);
    layout->addWidget(m_bar);

    m_line = new ProgressLine(this, &m_progress, &m_textColor);
    layout->addWidget(m_line);

    QString problem;
    // Without the module, its reason takes the page's place and m_web stays empty, which is why
    // the methods that use the page test it first.
    if (ReaderModule *module = ReaderEngine::module(&problem)) {
        ReaderWebView::Events events;
        events.loaded = [this](bool ok) {
            loaded(ok);
        };
        events.progress = [this](double fraction) {
            m_progress = fraction;
            m_lastProgress = fraction;
            // A file has no note id to save under, so its position is kept only in m_lastProgress,
            // for as long as this view lives.
            if (m_note)
                ReaderPrefs::savePosition(m_defaults, fraction, *m_note);
            m_line->update();
            emit progressChanged(fraction);
        };
        events.openLink = [this](const QUrl &url) {
            openLink(url);
        };
        m_web = module->makeView(this, std::move(events));
        layout->addWidget(m_web->widget(), 1);
    } else {
        auto *label = new QLabel(problem, this);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        m_empty = label;
        layout->addWidget(m_empty, 1);
    }

    // Every reader window follows the looks at once, and the app look follows the theme.
    connect(&m_defaults, &Defaults::changed, this, [this](const QString &key) {
        // The signal names the changed setting; those that don't affect a look are passed over.
        if (key == ReaderPrefs::theme || key == ReaderPrefs::font || key == ReaderPrefs::size
            || key == QLatin1String("theme") || key.startsWith(QLatin1String("auto")))
            restyle();
    });
    // The system's scheme isn't one of these settings, so its change comes by a signal of its own.
    connect(&SystemAppearance::shared(), &SystemAppearance::colorSchemeChanged, this, &ReaderView::restyle);
}

// Returns nothing for a file that isn't regular or can't be read, for a note the store no longer
// has, and for a note still locked. reload() then shows an empty page.
std::optional<ReaderView::Content> ReaderView::content() const
{
    if (m_file) {
        // Checked before every read: the name may now stand for a pipe or a device, which would block.
        if (OutsidePath::kind(*m_file) != OutsidePath::Kind::file)
            return std::nullopt;
        const std::optional<QString> text = readTextFile(*m_file);
        if (!text)
            return std::nullopt;
        // completeBaseName() drops only the last suffix: report.v2.md passes on report.v2.
        return Content{Article::parts(*text, QFileInfo(*m_file).completeBaseName()), m_file, std::nullopt};
    }
    // Without a file, the view came from the note constructor, which set both m_note and m_store.
    const std::optional<Note> note = m_store->note(*m_note);
    if (!note)
        return std::nullopt;
    std::optional<QString> text = note->loadText(true);
    if (!text)
        text = note->loadText(true);
    // A note whose text couldn't be loaded still counts as content, with an empty text and its own
    // title.
    QString shown = text.value_or(QString());
    if (LockManager::isLocked(shown)) {
        // A sealed note reads as its plain text only while it is open.
        if (!LockManager::shared().isUnlocked(*m_note))
            return std::nullopt;
        shown = LockManager::shared().unlocked().value(*m_note);
    }
    return Content{Article::parts(shown, note->title()), note->fileURL(), note->id()};
}

ReaderHTML::Look ReaderView::look() const
{
    const QString stored = m_defaults.stringValue(ReaderPrefs::theme, QStringLiteral("app"));
    const std::optional<ReaderTheme> theme = ReaderLooks::named(stored);
    ReaderHTML::Look look;
    // An unset or unknown name becomes the app look. windowColors() has to decide the same way, or
    // the bar and the page would show different looks.
    look.theme = ReaderLooks::name(theme.value_or(ReaderTheme::app));
    look.font = m_defaults.stringValue(ReaderPrefs::font, QStringLiteral("serif"));
    look.size = m_defaults.doubleValue(ReaderPrefs::size, ReaderPrefs::defaultSize);
    // Only the app look carries colours along, since they depend on the current theme; other looks
    // are given by name alone.
    if (!theme || *theme == ReaderTheme::app)
        look.colors = ReaderHTML::appColors(appTheme(m_defaults));
    return look;
}

ReaderLooks::WindowColors ReaderView::windowColors() const
{
    const auto theme = ReaderLooks::named(m_defaults.stringValue(ReaderPrefs::theme, QStringLiteral("app")));
    if (theme && *theme != ReaderTheme::app)
        return ReaderLooks::windowColors(*theme);
    const Theme app = appTheme(m_defaults);
    return {app.editorBG(), app.text(), app.isDark()};
}

void ReaderView::reload()
{
    if (m_note && m_store) {
        // Run on every store change, so a renamed note renames its window. For a file the title is
        // left as it was.
        const auto note = m_store->note(*m_note);
        window()->setWindowTitle(note ? note->title() : QStringLiteral("Reader"));
    }
    const std::optional<Content> shown = content();
    m_originalURL = shown ? shown->parts.url : std::nullopt;
    m_original->setVisible(m_originalURL.has_value());
    // Comes before the test for the web view, so the bar gets its colours even when there is no
    // page to show.
    restyle();
    if (!m_web)
        return;
    const QString html = shown ? ReaderHTML::page(shown->parts, shown->file) : QString();
    // A null string equals another null one in Qt. The second test therefore lets the first reload
    // without content through to setPage().
    if (html == m_loadedHTML && !m_loadedHTML.isNull()) {
        // The same text keeps its page and scroll position; at most the look is brought up to
        // date.
        applyLook(false);
        return;
    }
    // Kept without the look in it, so a change of look alone doesn't count as new text.
    m_loadedHTML = html;
    // Cleared before the page is replaced, so no script is sent until loaded() reports the new
    // one.
    m_ready = false;
    QString withLook = html;
    const ReaderHTML::Look current = look();
    // The look is written into the body tag, so the page is first painted in it and not restyled
    // afterwards.
    withLook.replace(QStringLiteral("<body>"), current.bodyTag());
    m_appliedLook = current;
    m_web->setPage(withLook);
}

// Sets the palette on the reader itself, from which the child widgets inherit it.
void ReaderView::restyle()
{
    const ReaderLooks::WindowColors colors = windowColors();
    m_textColor = colors.text;
    QPalette p = palette();
    p.setColor(QPalette::Window, colors.background);
    p.setColor(QPalette::WindowText, colors.text);
    p.setColor(QPalette::ButtonText, faded(colors.text, 0.8));
    // A tool button's hover and pressed panel is drawn in the button colours: the look's own, or
    // the night look's buttons would light up white with their symbols gone.
    const QColor panel = blended(colors.background, colors.text, 0.1);
    for (const QPalette::ColorRole role : {QPalette::Button, QPalette::Light, QPalette::Midlight})
        p.setColor(role, panel);
    for (const QPalette::ColorRole role : {QPalette::Mid, QPalette::Dark})
        p.setColor(role, blended(colors.background, colors.text, 0.2));
    setPalette(p);
    const QColor icon = faded(colors.text, 0.8);
    // These icons get their colour when they are made, so they are made again for each look. The
    // "Aa" button is text and follows the palette.
    m_close->setIcon(Icons::icon(QStringLiteral("xmark"), icon, 15));
    m_original->setIcon(Icons::icon(QStringLiteral("safari"), icon, 16));
    // The line reads m_textColor through its pointer and doesn't notice the change without a
    // repaint.
    m_line->update();
    if (m_web)
        m_web->setBackground(colors.background);
    applyLook(false);
}

void ReaderView::applyLook(bool force)
{
    if (!m_web || !m_ready)
        return;
    const ReaderHTML::Look current = look();
    // restyle() also runs when the page's look stays the same, such as when the app theme changes
    // under a named look. The comparison saves the script then.
    if (!force && m_appliedLook == current)
        return;
    m_appliedLook = current;
    m_web->run(current.applyScript());
}

void ReaderView::loaded(bool ok)
{
    // Has to be set first, because applyLook() does nothing while it is false.
    m_ready = true;
    // A look chosen while the page was loading was held back, so the current one is sent now
    // whatever m_appliedLook says.
    applyLook(true);
    // A note returns to its saved position, a file to the last one reported in this view, so a
    // reload doesn't lose the place.
    const double position = m_note ? ReaderPrefs::savedPosition(m_defaults, *m_note) : m_lastProgress;
    // The page scrolls there at once, and again once it has its final height and its size on
    // screen; it reports nothing before.
    m_web->run(QStringLiteral("restore(") + ReaderHTML::number(position) + QStringLiteral(")"));
    // A failed load takes the same path, so pageLoaded() says that loading has ended, not that it
    // succeeded.
    Q_UNUSED(ok);
    emit pageLoaded();
}

void ReaderView::openLink(const QUrl &url)
{
    // Only web and mail addresses leave the reader, and they go to the desktop's own programs.
    if (!opensOutside(url))
        return;
    emit linkOpened(url);
    // An opener, when set, takes the desktop's place. linkOpened() has been emitted by then in
    // either case.
    if (opener)
        opener(url);
    else
        QDesktopServices::openUrl(url);
}

// Https and mailto addresses give true; a file address or one without a scheme gives false.
bool ReaderView::opensOutside(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto");
}

void ReaderView::smaller()
{
    const double size = m_defaults.doubleValue(ReaderPrefs::size, ReaderPrefs::defaultSize);
    // One step down, held at minSize. Nothing is redrawn here: the changed setting reaches
    // restyle() through the connection made in build().
    m_defaults.setDouble(ReaderPrefs::size, std::max(size - 1, ReaderPrefs::minSize));
}

void ReaderView::larger()
{
    const double size = m_defaults.doubleValue(ReaderPrefs::size, ReaderPrefs::defaultSize);
    // The same step upward, held at maxSize.
    m_defaults.setDouble(ReaderPrefs::size, std::min(size + 1, ReaderPrefs::maxSize));
}

void ReaderView::chooseFont(const QString &font)
{
    m_defaults.setString(ReaderPrefs::font, font);
}

void ReaderView::chooseLook(ReaderTheme theme)
{
    // Stored by name, which look() and windowColors() turn back into a theme through
    // ReaderLooks::named().
    m_defaults.setString(ReaderPrefs::theme, ReaderLooks::name(theme));
}

void ReaderView::showLookPopover()
{
    if (m_popover && m_popover->isVisible()) {
        m_popover->hide();
        return;
    }
    // Built anew at each opening, because the swatches and font buttons take their colours and
    // marks only when they are made.
    delete m_popover.data();
    auto *pop = new QFrame(this, Qt::Popup);
    m_popover = pop;
    pop->setFixedWidth(260);
    auto *rows = new QVBoxLayout(pop);
    rows->setContentsMargins(18, 18, 18, 18);
    rows->setSpacing(16);

    auto *sizes = new QHBoxLayout();
    sizes->setSpacing(0);
    const auto letter = [pop](int points, const QString &name) {
        auto *b = new QToolButton(pop);
        b->setText(QStringLiteral("A"));
        QFont f(QStringLiteral("serif"));
        f.setPointSize(points);
        b->setFont(f);
        b->setAutoRaise(true);
        b->setMinimumHeight(38);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        b->setAccessibleName(name);
        return b;
    };
    QToolButton *small = letter(11, QStringLiteral("Smaller"));
    QToolButton *large = letter(17, QStringLiteral("Larger"));
    // The size buttons leave the popover open so they can be pressed several times; choosing a
    // font or look closes it.
    connect(small, &QToolButton::clicked, this, &ReaderView::smaller);
    connect(large, &QToolButton::clicked, this, &ReaderView::larger);
    sizes->addWidget(small);
    auto *divider = new QFrame(pop);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedHeight(22);
    sizes->addWidget(divider);
    sizes->addWidget(large);
    rows->addLayout(sizes);

    auto *faces = new QHBoxLayout();
    faces->setSpacing(0);
    const QString font = m_defaults.stringValue(ReaderPrefs::font, QStringLiteral("serif"));
    for (const auto &[value, title] : {std::pair{"serif", "Serif"}, std::pair{"sans", "Sans Serif"}}) {
        auto *b = new QToolButton(pop);
        b->setText(QString::fromLatin1(title));
        b->setCheckable(true);
        // Marked from the setting as it is now. The two buttons aren't grouped, but a choice hides
        // the popover and the next opening sets the marks again.
        b->setChecked(font == QLatin1String(value));
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(b, &QToolButton::clicked, this, [this, v = QString::fromLatin1(value)] {
            chooseFont(v);
            if (m_popover)
                m_popover->hide();
        });
        faces->addWidget(b);
    }
    rows->addLayout(faces);

    auto *swatches = new QHBoxLayout();
    swatches->setSpacing(18);
    const auto current = ReaderLooks::named(m_defaults.stringValue(ReaderPrefs::theme)).value_or(ReaderTheme::app);
    const Theme app = appTheme(m_defaults);
    for (ReaderTheme t : ReaderLooks::all()) {
        // Each swatch shows its own look, so the app look's colours come straight from the theme;
        // windowColors() would give those of the look in use.
        const ReaderLooks::WindowColors c = t == ReaderTheme::app
            ? ReaderLooks::WindowColors{app.editorBG(), app.text(), app.isDark()}
            : ReaderLooks::windowColors(t);
        // The ring uses the app theme's accent under every look, while the thin border uses the
        // current look's text colour.
        auto *b = new Swatch(pop, c, m_textColor,
                             t == current ? std::optional(appTheme(m_defaults).accent()) : std::nullopt);
        b->setObjectName(QStringLiteral("swatch-") + ReaderLooks::name(t));
        b->setAccessibleName(t == ReaderTheme::app ? QStringLiteral("App Theme") : ReaderLooks::title(t));
        b->setToolTip(t == ReaderTheme::app
                          ? QStringLiteral("Like the app: ") + app.name() + QStringLiteral(", light or dark with it")
                          : ReaderLooks::title(t));
        if (t == current)
            b->setProperty("current", true);
        connect(b, &QToolButton::clicked, this, [this, t] {
            chooseLook(t);
            if (m_popover)
                m_popover->hide();
        });
        swatches->addWidget(b);
    }
    rows->addLayout(swatches);
    pop->adjustSize();
    // Lines up the right edges below the button: 44 - 260 = -216 from the button's left side. A
    // popup is a window of its own, so it needs screen coordinates.
    pop->move(m_textAndTheme->mapToGlobal(QPoint(m_textAndTheme->width() - pop->width(), m_textAndTheme->height())));
    pop->show();
}
