/*
 * Runs a dialog that walks a cook through one recipe note. State such as the current step, chosen
 * servings, ticked rows and running timers sits in members, and rebuild() throws away the drawn
 * content and draws it afresh from them. Store and reader signals go through reload(), which
 * refreshes the recipe, and then rebuild(); button and key actions change a member first and
 * redraw after. Timers are kept as end times that a one-second clock compares with now, and
 * between redraws it rewrites just the countdown labels. Step positions are zero-based in the
 * members and one-based in text such as "Step 1".
 */
#include "cooking/CookingView.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "cooking/SendSheets.h"
#include "kitchen/CookTimers.h"
#include "kitchen/Cooking.h"
#include "kitchen/RecipeReader.h"
#include "kitchen/StepVoice.h"
#include "notes/Note.h"
#include "platform/Clock.h"
#include "platform/SoundClip.h"
#include "reminders/AlarmSound.h"
#include "store/NoteStore.h"
#include "theme/Motion.h"
#include "ui/Icons.h"

namespace {

// Works on a copy of the base font, so the size and weight set here don't reach the widget it came
// from.
QFont cookFont(const QFont &base, double points, QFont::Weight weight = QFont::Normal)
{
    QFont f = base;
    f.setPointSizeF(points);
    f.setWeight(weight);
    return f;
}

// Writes the alpha as a fraction from 0 to 1, so opaque black becomes "rgba(0,0,0,1)".
// QColor::name() would by default drop the alpha and turn the faded fills solid.
QString cssColor(const QColor &c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

// The radius of 16 is half the 32 side, which makes the square button a circle; change the two
// together. There is no text, so the label serves as both the tooltip and the name for screen
// readers. The button has no parent until the caller's layout takes it.
QToolButton *cookRoundButton(const QString &name, const QString &symbol, const QColor &fill, const QColor &ink,
                             const QString &label)
{
    auto *b = new QToolButton;
    b->setObjectName(name);
    b->setFocusPolicy(Qt::NoFocus);
    b->setFixedSize(32, 32);
    b->setIcon(Icons::icon(symbol, ink, 14));
    b->setAccessibleName(label);
    b->setToolTip(label);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(
        QStringLiteral("QToolButton { background: %1; border: none; border-radius: 16px; }").arg(cssColor(fill)));
    return b;
}

// Builds a text button with rounded ends. The disabled colour is the same ink faded to 0.4, so a
// button switched off with setEnabled(false) needs no styling by its caller.
QPushButton *cookCapsule(const QString &name, const QString &text, const QColor &fill, const QColor &ink)
{
    auto *b = new QPushButton(text);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    // The window keeps the keys: Space and the arrows move between steps, Return presses nothing.
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoDefault(false);
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 14px; "
                                    "padding: 7px 12px; } QPushButton:disabled { color: %3; }")
                         .arg(cssColor(fill), cssColor(ink), cssColor(WindowTheme::faded(ink, 0.4))));
    return b;
}

// Fixes one side at a single pixel and leaves the other free, so the surrounding layout stretches
// the line to its full length.
QWidget *cookDivider(const QColor &color, bool vertical)
{
    auto *line = new QWidget;
    line->setStyleSheet(QStringLiteral("background: %1").arg(cssColor(color)));
    if (vertical)
        line->setFixedWidth(1);
    else
        line->setFixedHeight(1);
    return line;
}

} // namespace

// A voice passed in is taken over by the window; without one it makes its own. The size is set
// before the first rebuild() because that drawing picks the wide or narrow layout from width().
CookingView::CookingView(NoteStore &store, const QUuid &noteID, QWidget *parent, std::unique_ptr<StepVoice> voice)
    : QDialog(parent)
    , m_store(store)
    , m_noteID(noteID)
    , m_reader(RecipeReader::shared())
    , m_theme(WindowTheme::current())
    , m_voice(voice ? std::move(voice) : std::make_unique<StepVoice>())
{
    setObjectName(QStringLiteral("cookingView"));
    setWindowTitle(QStringLiteral("Cooking mode"));
    setMinimumSize(960, 680);
    resize(1100, 760);
    // The window takes the keyboard focus itself, as its step buttons refuse it; that is how
    // keyPressEvent gets Space and the arrows.
    setFocusPolicy(Qt::StrongFocus);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, m_theme.editorBG);
    pal.setColor(QPalette::WindowText, m_theme.text);
    setPalette(pal);
    setAutoFillBackground(true);
    // This layout holds a single item, m_content, which rebuild() replaces. Having no margins lets
    // the dividers run from edge to edge.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Created idle: toggleTimer() starts it with the first timer and tick() stops it when no
    // timers are left.
    m_clock = new QTimer(this);
    m_clock->setInterval(1000);
    connect(m_clock, &QTimer::timeout, this, &CookingView::tick);
    // With no sound file m_sound stays null, and alert() then shows its message silently.
    if (const std::optional<QString> file = AlarmSound::current().fileLocation())
        m_sound = std::make_unique<SoundClip>(*file);

    // The reader reads in the background; its answer and the note's edits show as they come.
    connect(&m_reader, &RecipeReader::changed, this, [this] {
        reload();
        rebuild();
    });
    connect(&m_store, &NoteStore::notesChanged, this, [this] {
        reload();
        rebuild();
    });
    // The header shows a voice problem only while reading aloud is on, so with it off a change
    // needs no redraw.
    connect(m_voice.get(), &StepVoice::problemChanged, this, [this] {
        if (m_speak)
            rebuild();
    });
    // Asks for the reading before the first reload(), so the first header can already say that the
    // recipe is being read. The signals are connected by now, so the answer reaches the handler
    // above.
    if (const std::optional<Note> note = m_store.note(m_noteID))
        m_reader.read(*note);
    reload();
    rebuild();
}

CookingView::~CookingView()
{
    m_voice->stop();
}

// Refreshes the recipe without drawing, so callers follow it with rebuild(). If the note is gone,
// an empty recipe titled "Recipe" stands in and the drawing code needs no special case. m_step is
// left alone even when an edit shortens the recipe; stepCard() and stepBar() pass it through
// Cooking::shown before using it.
void CookingView::reload()
{
    const std::optional<Note> note = m_store.note(m_noteID);
    m_exists = note.has_value();
    m_recipe = note ? m_reader.recipe(*note) : Recipe::parsing(QStringLiteral("Recipe"), QString());
    // The recipe's servings are taken while none is chosen; a later reading may bring them.
    if (!m_servings)
        m_servings = m_recipe.servings;
}

// The ratio between the recipe's own servings and the chosen ones. It is worked out at each call,
// so a new reading or a press on plus or minus shows at the next redraw.
double CookingView::factor() const
{
    return Cooking::scale(m_recipe.servings, m_servings);
}

bool CookingView::isWide() const
{
    return Cooking::isWide(width());
}

// Replaces the whole content from the members, so anything that must survive a redraw has to live
// in a member and not in a widget. Scroll positions, for one, start again at the top.
void CookingView::rebuild()
{
    // Remembers which layout is being drawn, so that resizeEvent() can tell when the width has
    // crossed over to the other one.
    m_wasWide = isWide();
    // These point into the old content and would dangle once it is deleted. They are emptied first
    // and filled again by runningTimers() and stepsColumn() if those run.
    m_countdowns.clear();
    m_stepArea = nullptr;
    // The old drawing may hold the button whose click asked for this one: it leaves the window now
    // and goes once that click is done.
    if (m_content) {
        m_content->hide();
        m_content->setParent(nullptr);
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header());
    column->addWidget(cookDivider(m_theme.separator, false));
    const bool wide = isWide();
    if (wide) {
        auto *body = new QHBoxLayout;
        body->setSpacing(0);
        auto *scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("ingredientColumn"));
        scroll->setWidget(checklist());
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        // Takes 36 percent of the window, capped at 340: at the opening width of 1100 the share is
        // 396, so the column gets 340. The cap leaves further width to the step text.
        scroll->setFixedWidth(int(std::min(0.36 * width(), 340.0)));
        // The second selector reaches through the scroll area's viewport to the checklist.
        // QScrollArea makes the widget it holds fill its own background, which would otherwise
        // cover the tint.
        scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: %1; }")
                                  .arg(cssColor(WindowTheme::faded(m_theme.codeBG, 0.5))));
        body->addWidget(scroll);
        body->addWidget(cookDivider(m_theme.separator, true));
        body->addWidget(stepsColumn(true), 1);
        column->addLayout(body, 1);
    } else {
        auto *bar = new QHBoxLayout;
        bar->setContentsMargins(20, 10, 20, 10);
        bar->setSpacing(10);
        // In the narrow layout the servings sit here because header() leaves them out; the two
        // conditions together keep the control from showing twice.
        if (m_servings)
            bar->addWidget(servingsControl());
        bar->addStretch(1);
        // The button is needed only when the steps have taken the main area. Without steps the
        // checklist is shown there directly, and without ingredients there is nothing to open.
        if (!m_recipe.ingredients.isEmpty() && !m_recipe.steps.isEmpty()) {
            auto *show = cookCapsule(QStringLiteral("ingredientsButton"),
                                     QStringLiteral("Ingredients \u00b7 %1").arg(m_recipe.ingredients.size()),
                                     m_theme.codeBG, m_theme.text);
            show->setIcon(Icons::icon(QStringLiteral("list.bullet"), m_theme.text, 13));
            connect(show, &QPushButton::clicked, this, [this] {
                // exec() waits here in an event loop of its own, so the clock keeps ticking and a
                // timer can still finish while the list is open. Ticks made in the sheet go to the
                // same m_have as those in the wide column.
                QDialog sheet(this);
                sheet.setWindowTitle(QStringLiteral("Ingredients"));
                auto *v = new QVBoxLayout(&sheet);
                v->setContentsMargins(24, 12, 24, 12);
                auto *scroll = new QScrollArea;
                scroll->setWidget(checklist());
                scroll->setWidgetResizable(true);
                v->addWidget(scroll);
                auto *done = new QPushButton(QStringLiteral("Done"));
                connect(done, &QPushButton::clicked, &sheet, &QDialog::accept);
                v->addWidget(done, 0, Qt::AlignRight);
                sheet.resize(420, 480);
                sheet.exec();
            });
            bar->addWidget(show);
        }
        column->addLayout(bar);
        column->addWidget(cookDivider(m_theme.separator, false));
        // With no steps the ingredients fill the window. This branch also means that stepsColumn()
        // is called in the narrow layout only when there is a step to show.
        if (m_recipe.steps.isEmpty()) {
            auto *scroll = new QScrollArea;
            scroll->setWidget(checklist());
            scroll->setWidgetResizable(true);
            scroll->setFrameShape(QFrame::NoFrame);
            column->addWidget(scroll, 1);
        } else {
            column->addWidget(stepsColumn(false), 1);
        }
    }
    // The cast relies on the constructor having installed a QVBoxLayout. A different layout type
    // there must be matched here.
    static_cast<QVBoxLayout *>(layout())->addWidget(m_content);
    m_content->show();
    // The check for a running clock matters: start() on an active QTimer begins its interval
    // again, so frequent redraws would keep pushing the next tick back.
    if (!m_timers.isEmpty() && !m_clock->isActive())
        m_clock->start();
}

// Builds the top row for the current width. The status line has an order of precedence: a voice
// problem while reading aloud, then the note on reading in progress, then the plain mode name.
QWidget *CookingView::header()
{
    auto *w = new QWidget;
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(20, 12, 20, 12);
    row->setSpacing(12);
    auto *close = cookRoundButton(QStringLiteral("closeButton"), QStringLiteral("xmark"), m_theme.codeBG, m_theme.text,
                                  QStringLiteral("Close"));
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    row->addWidget(close);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(1);
    // The title comes from the note, so it is set as plain text; QLabel would otherwise guess the
    // format and could swallow something that looks like a tag.
    auto *title = new QLabel(m_recipe.title);
    title->setObjectName(QStringLiteral("recipeTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setFont(cookFont(font(), 17, QFont::Bold));
    title->setWordWrap(true);
    titles->addWidget(title);
    // m_exists dates from the last reload(), so the store is asked again before its optional is
    // dereferenced.
    const bool reading = m_exists && m_store.note(m_noteID) && m_reader.isReading(*m_store.note(m_noteID));
    // Steps asked for aloud that can't be heard say why, where the user looks.
    const QString said = m_speak && !m_voice->problem().isEmpty() ? m_voice->problem()
        : reading                                                 ? QStringLiteral("Reading the recipe\u2026")
                                                                  : QStringLiteral("Cooking mode");
    auto *status = new QLabel(said);
    status->setTextFormat(Qt::PlainText);
    status->setWordWrap(true);
    status->setObjectName(QStringLiteral("status"));
    status->setFont(cookFont(font(), 11.5));
    status->setStyleSheet(QStringLiteral("color: %1").arg(cssColor(m_theme.secondary)));
    titles->addWidget(status);
    row->addLayout(titles);
    row->addStretch(1);
    if (isWide() && m_servings)
        row->addWidget(servingsControl());
    auto *speak = cookRoundButton(QStringLiteral("speakButton"),
                                  m_speak ? QStringLiteral("speaker.wave.2.fill") : QStringLiteral("speaker.slash"),
                                  m_speak ? WindowTheme::faded(m_theme.accent, 0.18) : m_theme.codeBG,
                                  m_speak ? m_theme.accent : m_theme.text, QStringLiteral("Read steps aloud"));
    speak->setCheckable(true);
    speak->setChecked(m_speak);
    // The new state is taken from m_speak and not from the button's own checked flag, so the
    // member stays the one source and the redraw brings the button in line.
    connect(speak, &QToolButton::clicked, this, [this] { setSpeak(!m_speak); });
    row->addWidget(speak);
    // The narrow header has room for the icon alone, so the tooltip and the accessible name set
    // below carry the meaning there.
    auto *add = cookCapsule(QStringLiteral("addToListButton"),
                            isWide() ? QStringLiteral("Add to Shopping List") : QString(), m_theme.accent, Qt::white);
    add->setIcon(Icons::icon(QStringLiteral("cart.badge.plus"), Qt::white, 13));
    add->setToolTip(QStringLiteral("Add the ingredients to a shopping list"));
    add->setAccessibleName(QStringLiteral("Add to Shopping List"));
    add->setEnabled(!m_recipe.ingredients.isEmpty());
    connect(add, &QPushButton::clicked, this, [this] { openAddToList(); });
    row->addWidget(add);
    return w;
}

// Both callers check m_servings first, so the fallback of 0 is not what the user sees. The name in
// the selector keeps the rounded background on the frame, away from the buttons and label inside
// it.
QWidget *CookingView::servingsControl()
{
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("servingsControl"));
    w->setStyleSheet(
        QStringLiteral("#servingsControl { background: %1; border-radius: 14px; }").arg(cssColor(m_theme.codeBG)));
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(10, 5, 10, 5);
    row->setSpacing(10);
    auto *minus = new QToolButton;
    minus->setObjectName(QStringLiteral("fewerServings"));
    minus->setAutoRaise(true);
    minus->setFocusPolicy(Qt::NoFocus);
    minus->setFixedSize(28, 28);
    minus->setIcon(Icons::icon(QStringLiteral("minus"), m_theme.text, 14));
    minus->setAccessibleName(QStringLiteral("Fewer Servings"));
    connect(minus, &QToolButton::clicked, this, &CookingView::fewer);
    auto *count = new QLabel(Cooking::servingsText(m_servings.value_or(0)));
    count->setObjectName(QStringLiteral("servingsCount"));
    QFont f = cookFont(font(), 13, QFont::Medium);
    count->setFont(f);
    auto *plus = new QToolButton;
    plus->setObjectName(QStringLiteral("moreServings"));
    plus->setAutoRaise(true);
    plus->setFocusPolicy(Qt::NoFocus);
    plus->setFixedSize(28, 28);
    plus->setIcon(Icons::icon(QStringLiteral("plus"), m_theme.text, 14));
    plus->setAccessibleName(QStringLiteral("More Servings"));
    connect(plus, &QToolButton::clicked, this, &CookingView::more);
    row->addWidget(minus);
    row->addWidget(count);
    row->addWidget(plus);
    return w;
}

// Draws one clickable row per ingredient, for the wide column, the narrow sheet and the narrow
// view without steps. The returned widget belongs to the scroll area it is put in.
QWidget *CookingView::checklist()
{
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("checklist"));
    auto *column = new QVBoxLayout(w);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    if (m_recipe.ingredients.isEmpty()) {
        auto *empty = new QLabel(QStringLiteral("No \u201cIngredients\u201d section in this note."));
        empty->setFont(cookFont(font(), 13));
        empty->setStyleSheet(QStringLiteral("color: %1").arg(cssColor(m_theme.secondary)));
        column->addWidget(empty);
    }
    const double scale = factor();
    for (int i = 0; i < m_recipe.ingredients.size(); ++i) {
        // Scales a copy and leaves m_recipe at its written amounts. Scaling the stored recipe
        // would multiply one change of servings on top of the last.
        const Ingredient shown = m_recipe.ingredients.at(i).scaled(scale);
        // Ticks are kept by position in the list, the same i that the click handler below passes
        // to toggleHave().
        const bool ticked = m_have.contains(i);
        auto *row = new QPushButton;
        row->setObjectName(QStringLiteral("ingredientRow"));
        row->setFlat(true);
        row->setFocusPolicy(Qt::NoFocus);
        row->setAutoDefault(false);
        row->setCheckable(true);
        row->setChecked(ticked);
        row->setCursor(Qt::PointingHandCursor);
        row->setAccessibleName(shown.text());
        row->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; padding: 6px 0; }"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 6, 0, 6);
        line->setSpacing(10);
        auto *mark = new QLabel;
        mark->setPixmap(Icons::pixmap(ticked ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                                      ticked ? m_theme.accent : m_theme.secondary, 16, devicePixelRatioF()));
        auto *name = new QLabel(shown.name);
        name->setTextFormat(Qt::PlainText);
        QFont nf = cookFont(font(), 15);
        nf.setStrikeOut(ticked);
        name->setFont(nf);
        name->setStyleSheet(QStringLiteral("color: %1").arg(cssColor(ticked ? m_theme.secondary : m_theme.text)));
        line->addWidget(mark);
        line->addWidget(name, 1);
        if (const std::optional<QString> quantity = shown.quantity()) {
            auto *q = new QLabel(*quantity);
            q->setObjectName(QStringLiteral("quantity"));
            QFont qf = cookFont(font(), 15);
            q->setFont(qf);
            q->setStyleSheet(QStringLiteral("color: %1").arg(cssColor(m_theme.secondary)));
            line->addWidget(q);
        }
        // The labels lie on top of the button. Letting the mouse through them makes a click on the
        // name or the quantity land on the row.
        for (QLabel *l : row->findChildren<QLabel *>())
            l->setAttribute(Qt::WA_TransparentForMouseEvents);
        // A push button works out its size from its own text and icon, not from a layout placed
        // inside it. Without this minimum the empty button could be too low for its labels.
        row->setMinimumHeight(line->sizeHint().height());
        connect(row, &QPushButton::clicked, this, [this, i] { toggleHave(i); });
        column->addWidget(row);
    }
    column->addStretch(1);
    return w;
}

// Puts the scrolling step above a fixed bar of controls. With no steps it returns early with a
// hint, so m_stepArea stays null and neither stepCard() nor stepBar() has to deal with an empty
// list.
QWidget *CookingView::stepsColumn(bool wide)
{
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("stepsColumn"));
    auto *column = new QVBoxLayout(w);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (m_recipe.steps.isEmpty()) {
        auto *empty
            = new QLabel(QStringLiteral("No steps found \u2014 add a \u201cSteps\u201d section with a numbered list."));
        empty->setAlignment(Qt::AlignCenter);
        empty->setWordWrap(true);
        empty->setFont(cookFont(font(), 15));
        empty->setStyleSheet(QStringLiteral("color: %1").arg(cssColor(m_theme.secondary)));
        column->addStretch(1);
        column->addWidget(empty);
        column->addStretch(1);
        return w;
    }
    auto *scroll = new QScrollArea;
    scroll->setWidget(stepCard(wide));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A scroll area that took the focus would use the arrow keys for scrolling, and they would not
    // reach the window to change the step.
    scroll->setFocusPolicy(Qt::NoFocus);
    m_stepArea = scroll;
    column->addWidget(scroll, 1);
    column->addWidget(stepBar());
    return w;
}

// Needs at least one step, since it indexes the list directly; stepsColumn() sees to that. The
// sizes differ by layout, with step text at 28 points when wide and 24 when narrow.
QWidget *CookingView::stepCard(bool wide)
{
    const int i = Cooking::shown(m_step, int(m_recipe.steps.size()));
    const Recipe::Step &s = m_recipe.steps.at(i);
    auto *w = new QWidget;
    auto *column = new QVBoxLayout(w);
    const int pad = wide ? 32 : 22;
    column->setContentsMargins(pad, pad, pad, pad);
    column->setSpacing(wide ? 18 : 14);
    auto *which = new QLabel(Cooking::stepTitle(i, int(m_recipe.steps.size())));
    which->setObjectName(QStringLiteral("stepTitle"));
    which->setFont(cookFont(font(), 13, QFont::DemiBold));
    which->setStyleSheet(QStringLiteral("color: %1").arg(cssColor(m_theme.accent)));
    column->addWidget(which);
    auto *text = new QLabel(s.text);
    text->setObjectName(QStringLiteral("stepText"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setMaximumWidth(700);
    text->setFont(cookFont(font(), wide ? 28 : 24));
    text->setStyleSheet(QStringLiteral("color: %1").arg(cssColor(m_theme.text)));
    column->addWidget(text);
    if (s.minutes) {
        // The same button starts and cancels, so its text and icon follow whether this step has an
        // entry in m_timers. toggleTimer() makes the same choice on the click.
        const bool running = m_timers.contains(i);
        auto *timer = cookCapsule(QStringLiteral("timerButton"),
                                  running ? QStringLiteral("Cancel timer")
                                          : QStringLiteral("Start %1 timer").arg(Cooking::duration(*s.minutes)),
                                  WindowTheme::faded(m_theme.accent, 0.14), m_theme.accent);
        timer->setIcon(
            Icons::icon(running ? QStringLiteral("xmark.circle") : QStringLiteral("timer"), m_theme.accent, 15));
        timer->setFont(cookFont(font(), 15, QFont::Medium));
        connect(timer, &QPushButton::clicked, this, [this, i] { toggleTimer(i); });
        column->addWidget(timer, 0, Qt::AlignLeft);
    }
    // Lists the timers of the whole recipe and not just this step's, so one started earlier stays
    // in sight after moving on.
    if (!m_timers.isEmpty())
        column->addWidget(runningTimers());
    column->addStretch(1);
    return w;
}

// QMap iterates in key order, so the rows run by step number and not by which timer ends first. A
// key of 0 reads "Step 1".
QWidget *CookingView::runningTimers()
{
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("runningTimers"));
    auto *column = new QVBoxLayout(w);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const QDateTime now = Clock::now();
    for (auto t = m_timers.cbegin(); t != m_timers.cend(); ++t) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        auto *icon = new QLabel;
        icon->setPixmap(Icons::pixmap(QStringLiteral("timer"), m_theme.text, 16, devicePixelRatioF()));
        auto *step = new QLabel(QStringLiteral("Step %1").arg(t.key() + 1));
        step->setStyleSheet(QStringLiteral("color: %1").arg(cssColor(m_theme.secondary)));
        auto *left = new QLabel(Cooking::remaining(now.secsTo(t.value())));
        left->setObjectName(QStringLiteral("countdown"));
        // Ties the label to its timer, so that tick() can look up the end time by step and change
        // the text without a redraw.
        left->setProperty("step", t.key());
        QFont f = cookFont(font(), 22, QFont::DemiBold);
        left->setFont(f);
        left->setStyleSheet(QStringLiteral("color: %1").arg(cssColor(m_theme.text)));
        m_countdowns.append(left);
        row->addWidget(icon);
        row->addWidget(step);
        row->addWidget(left);
        row->addStretch(1);
        column->addLayout(row);
    }
    return w;
}

// Draws the controls for the step shown. Dots or a text position are picked by Cooking::usesDots
// from the number of steps, and the stretches on both sides keep either one in the middle.
QWidget *CookingView::stepBar()
{
    const int count = int(m_recipe.steps.size());
    const int i = Cooking::shown(m_step, count);
    auto *w = new QWidget;
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(20, 14, 20, 14);
    row->setSpacing(12);
    auto *back = cookCapsule(QStringLiteral("backButton"), QStringLiteral("Back"), m_theme.codeBG, m_theme.text);
    back->setIcon(Icons::icon(QStringLiteral("chevron.left"), m_theme.text, 14));
    back->setMinimumSize(92, 44);
    back->setFont(cookFont(font(), 16, QFont::DemiBold));
    // Back is off on the first step, where i is 0.
    back->setEnabled(i > 0);
    connect(back, &QPushButton::clicked, this, &CookingView::back);
    row->addWidget(back);
    row->addStretch(1);
    if (Cooking::usesDots(count)) {
        auto *dots = new QHBoxLayout;
        dots->setSpacing(6);
        for (int d = 0; d < count; ++d) {
            auto *dot = new QToolButton;
            dot->setObjectName(QStringLiteral("stepDot"));
            dot->setFixedSize(7, 7);
            dot->setFocusPolicy(Qt::NoFocus);
            dot->setAccessibleName(Cooking::stepTitle(d, count));
            dot->setCursor(Qt::PointingHandCursor);
            dot->setStyleSheet(
                QStringLiteral("QToolButton { background: %1; border: none; border-radius: 3px; }")
                    .arg(cssColor(d == i ? m_theme.accent : WindowTheme::faded(m_theme.secondary, 0.3))));
            // The loop index is captured by value, so each dot keeps its own zero-based step.
            connect(dot, &QToolButton::clicked, this, [this, d] { jump(d); });
            dots->addWidget(dot);
        }
        row->addLayout(dots);
    } else {
        auto *position = new QLabel(Cooking::position(i, count));
        position->setObjectName(QStringLiteral("stepPosition"));
        position->setFont(cookFont(font(), 14, QFont::Medium));
        position->setStyleSheet(QStringLiteral("color: %1").arg(cssColor(m_theme.secondary)));
        row->addWidget(position);
    }
    row->addStretch(1);
    const bool last = Cooking::isLast(i, count);
    auto *next = cookCapsule(QStringLiteral("nextButton"), last ? QStringLiteral("Done") : QStringLiteral("Next"),
                             m_theme.accent, Qt::white);
    next->setIcon(Icons::icon(last ? QStringLiteral("checkmark") : QStringLiteral("chevron.right"), Qt::white, 14));
    next->setLayoutDirection(Qt::RightToLeft); // the icon after the title
    next->setMinimumSize(92, 44);
    next->setFont(cookFont(font(), 16, QFont::DemiBold));
    // On the last step the button closes the window. The value of last is fixed when the bar is
    // drawn, which holds because a change of step or recipe draws a new bar. The keys call
    // forward() and so don't close the window this way.
    connect(next, &QPushButton::clicked, this, [this, last] {
        if (last)
            accept();
        else
            forward();
    });
    row->addWidget(next);
    return w;
}

// The common path for buttons, dots and keys. An unchanged step returns at once, so it neither
// reaches the voice nor replays the fade. The step is stored before the redraw because the new
// card is drawn from it.
void CookingView::moveTo(int step, bool eased)
{
    if (step == m_step)
        return;
    m_step = step;
    if (m_speak)
        m_voice->stepChanged(m_recipe, m_step);
    // Must come before the fade, which needs the new card: rebuild() points m_stepArea at it.
    rebuild();
    // The new step fades in, unless the user asked for less motion.
    const std::optional<Motion::Animation> fade
        = Motion::anim(Motion::Animation{eased ? 200 : 250, eased ? QEasingCurve::OutQuad : QEasingCurve::InOutQuad});
    if (fade && m_stepArea && isWide()) {
        // The cast holds because stepsColumn() stores nothing but a QScrollArea in m_stepArea.
        QWidget *card = static_cast<QScrollArea *>(m_stepArea)->widget();
        auto *effect = new QGraphicsOpacityEffect(card);
        // The animation has no start value of its own, so it runs from this 0 up to 1. The card
        // owns the effect and the effect owns the animation; if another step comes mid-fade, they
        // are deleted with the old content.
        effect->setOpacity(0);
        card->setGraphicsEffect(effect);
        auto *anim = new QPropertyAnimation(effect, "opacity", effect);
        anim->setDuration(fade->durationMs);
        anim->setEasingCurve(fade->curve);
        anim->setEndValue(1.0);
        // Drawn through an offscreen copy while it lasts; the card draws itself again after.
        connect(anim, &QPropertyAnimation::finished, card, [card] { card->setGraphicsEffect(nullptr); });
        anim->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

// Cooking::forward picks the step from the current one and the count. When it gives back the same
// step, moveTo() does nothing.
void CookingView::forward()
{
    moveTo(Cooking::forward(m_step, int(m_recipe.steps.size())), true);
}

void CookingView::back()
{
    moveTo(Cooking::back(m_step), true);
}

// Ignores a step outside the list: with five steps, 0 to 4 are taken and -1 or 5 change nothing.
// Passing false selects the longer 250 ms fade instead of the 200 ms one.
void CookingView::jump(int step)
{
    if (step >= 0 && step < m_recipe.steps.size())
        moveTo(step, false);
}

// Stores the result as the chosen servings, which reload() then leaves alone. The redraw picks up
// the new factor(), so the quantities change along with the count.
void CookingView::fewer()
{
    m_servings = Cooking::fewer(m_servings.value_or(0));
    rebuild();
}

void CookingView::more()
{
    m_servings = Cooking::more(m_servings.value_or(0));
    rebuild();
}

// remove() returns false when the row wasn't ticked, and only then is it added, so one lookup
// settles both directions.
void CookingView::toggleHave(int offset)
{
    if (!m_have.remove(offset))
        m_have.insert(offset);
    rebuild();
}

// m_speak is set before the voice starts, because the problemChanged handler checks it: a problem
// reported from within turnOn() would otherwise be passed over.
void CookingView::setSpeak(bool on)
{
    m_speak = on;
    if (on)
        m_voice->turnOn(m_recipe, m_step);
    else
        m_voice->stop();
    rebuild();
}

// remove() returns how many entries it took out. A 1 means the timer was running and is now
// cancelled, so just the redraw follows; a 0 means there was none and a new one starts.
void CookingView::toggleTimer(int step)
{
    if (m_timers.remove(step) == 0) {
        // value() gives a default step for an index outside the list, where at() would assert. A
        // step without minutes leaves everything as it was.
        const std::optional<double> minutes = m_recipe.steps.value(step).minutes;
        if (!minutes)
            return;
        // Stores the moment the timer ends, not the time left, so late or missed ticks don't
        // stretch it. Minutes become milliseconds before the cast, which keeps fractions: 1.5
        // minutes gives 90000.
        m_timers.insert(step, Clock::now().addMSecs(qint64(*minutes * 60000)));
        CookTimers::shared().start(m_noteID, m_recipe.title, step, *minutes);
        m_clock->start();
    }
    rebuild();
}

// First removes the timers that have run out, then either redraws and alerts or just refreshes the
// countdown texts. It reads the time once, so the timers are judged against the same moment.
void CookingView::tick()
{
    const QDateTime now = Clock::now();
    std::optional<QString> finished;
    for (auto t = m_timers.begin(); t != m_timers.end();) {
        // Compares milliseconds because secsTo() drops fractions: with 400 ms left it would give 0
        // and end the timer early.
        if (now.msecsTo(t.value()) <= 0) {
            finished = QStringLiteral("Step %1 timer is done").arg(t.key() + 1);
            // erase() returns the next entry. Advancing the erased iterator instead would be
            // invalid, which is why the loop header has no increment.
            t = m_timers.erase(t);
        } else {
            ++t;
        }
    }
    if (m_timers.isEmpty())
        m_clock->stop();
    if (finished) {
        // The redraw comes first, so the finished countdown is gone by the time the message
        // appears. It also sets the remaining countdowns, which is why the function can return
        // here.
        rebuild();
        alert(*finished);
        return;
    }
    // Changes the text in place, sparing a full redraw each second that would also reset the
    // scrolling.
    for (QLabel *l : std::as_const(m_countdowns))
        if (const auto t = m_timers.constFind(l->property("step").toInt()); t != m_timers.cend())
            l->setText(Cooking::remaining(now.secsTo(*t)));
}

// open() returns at once, so the clock goes on and other timers can finish while the message is
// up. m_finished holds the text until the box is closed, and the box then deletes itself.
void CookingView::alert(const QString &message)
{
    m_finished = message;
    if (m_sound)
        m_sound->play();
    auto *box = new QMessageBox(QMessageBox::NoIcon, message, message, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("timerAlert"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this] { m_finished.reset(); });
    box->open();
}

// Returns null when there is nothing to add. The factor is passed as a number at opening. The
// sheet deletes itself on closing, so a caller must not keep the pointer beyond that.
QDialog *CookingView::openAddToList()
{
    if (m_recipe.ingredients.isEmpty())
        return nullptr;
    auto *sheet = new AddToShoppingListSheet(m_store, m_recipe, factor(), this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

// Takes the step keys only in the wide layout and only when there are steps. Everything else goes
// to QDialog, which among other things closes the window on Escape.
void CookingView::keyPressEvent(QKeyEvent *event)
{
    if (isWide() && !m_recipe.steps.isEmpty()) {
        switch (event->key()) {
        case Qt::Key_Right:
        case Qt::Key_Space: forward(); return;
        case Qt::Key_Left: back(); return;
        default: break;
        }
    }
    QDialog::keyPressEvent(event);
}

// Redraws only when the width crosses between the two layouts; resizing within one is left to Qt's
// layouts, which saves building everything anew for each event of a drag.
void CookingView::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    if (isWide() != m_wasWide)
        rebuild();
}

// Done, Close and Escape all hide the window, so this one place silences the voice for them, even
// if the object lives on afterwards.
void CookingView::hideEvent(QHideEvent *event)
{
    m_voice->stop();
    QDialog::hideEvent(event);
}
