/*
 * Runs the import sheet as a small state machine: m_phase decides which page is shown, and
 * render() builds that page anew. A chosen source goes through load() to the runner, by default on
 * the worker pool, and the reading comes back to apply(), which settles lists and selection and
 * moves on to the ready or the unreadable page. The selection page edits m_selected and the two
 * options; importChosen() then hands the chosen lists to ReminderImport and ends on the done page.
 * The member pointers to widgets of the selection page are null while another page is up.
 */
#include "remindersimport/ReminderImportView.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/Workers.h"
#include "reminderimport/ReminderImport.h"
#include "store/NoteStore.h"
#include "ui/DialogFolder.h"
#include "ui/Icons.h"
#include "ui/UiFont.h"

namespace {

// The sheet's size, in the window's points.
constexpr int sheetWidth = 560;
constexpr int sheetHeight = 640;
// The checkbox on the selection page spells this number out in its own text, so the two have to
// change together.
constexpr int includeDoneDays = 30;

// Puts an "s" after the word for every count but 1, so 0 gives "0 to-dos" and 1 gives "1 to-do";
// only words that form their plural this way fit.
QString plural(int n, const QString &word)
{
    return QString::number(n) + u' ' + word + (n == 1 ? QString() : QStringLiteral("s"));
}

// Taken from the widget's palette at the time of the call, so pages built later follow a changed
// palette.
QColor secondary(const QWidget *w)
{
    return w->palette().color(QPalette::PlaceholderText);
}

QLabel *label(const QString &text, QWidget *parent, const QFont &font, bool centred = false)
{
    auto *l = new QLabel(text, parent);
    l->setFont(font);
    l->setWordWrap(true);
    // List titles and failure texts come from outside the program; by default QLabel guesses the
    // format from the content and would render a title that looks like HTML as rich text.
    l->setTextFormat(Qt::PlainText);
    if (centred)
        l->setAlignment(Qt::AlignHCenter);
    return l;
}

QLabel *secondaryLabel(const QString &text, QWidget *parent, const QFont &font, bool centred = false)
{
    QLabel *l = label(text, parent, font, centred);
    QPalette p = l->palette();
    // WindowText is the role a QLabel draws its text in; the rest of the palette stays as it was.
    p.setColor(QPalette::WindowText, secondary(parent));
    l->setPalette(p);
    return l;
}

QLabel *symbol(const QString &name, const QColor &colour, int size, QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setPixmap(Icons::pixmap(name, colour, size, parent->devicePixelRatioF()));
    l->setAlignment(Qt::AlignHCenter);
    return l;
}

// A page whose content stands centred in all the space the sheet offers.
QWidget *centredPage(QWidget *parent, int spacing, QVBoxLayout *&content)
{
    auto *page = new QWidget(parent);
    auto *outer = new QVBoxLayout(page);
    outer->addStretch(1);
    auto *box = new QWidget(page);
    // A fixed width, so that wrapped lines get the height they need.
    box->setFixedWidth(460);
    // The column for the caller's widgets is handed back through `content`. The inner box owns it,
    // so it goes when the page goes.
    content = new QVBoxLayout(box);
    // Leaves 460 - 2 × 28 = 404 points for the text.
    content->setContentsMargins(28, 28, 28, 28);
    content->setSpacing(spacing);
    // Centred by stretches rather than an alignment: an aligned widget gets its plain size hint,
    // too short for lines wrapped at its width.
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(box);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
    return page;
}

} // namespace

ReminderImportView::ReminderImportView(NoteStore &store, QWidget *parent) : QDialog(parent), m_store(store)
{
    setObjectName(QStringLiteral("reminderImportSheet"));
    setWindowTitle(QStringLiteral("Import from Reminders"));
    setWindowModality(Qt::WindowModal);
    resize(sheetWidth, sheetHeight);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // Reading a large folder takes a while: on the shared pool, the result back on the main
    // thread, and dropped when the sheet closed meanwhile.
    m_runner = [guard = QPointer<ReminderImportView>(this)](std::function<RemindersReader::Reading()> work,
                                                            std::function<void(RemindersReader::Reading)> done) {
        // The guard is only carried along on the worker and tested in the posted function. That
        // one runs on the main thread, where the sheet is destroyed too, so the sheet can't go
        // away between the test and done().
        Workers::general().start([guard, work = std::move(work), done = std::move(done)] {
            RemindersReader::Reading reading = work();
            Workers::post(qApp, [guard, done, reading = std::move(reading)] {
                if (guard)
                    done(reading);
            });
        });
    };
    // Called directly because m_phase already is intro, and setPhase() would return without
    // building a page.
    render();
}

// ---- State ----

void ReminderImportView::setPhase(Phase phase)
{
    // An unchanged phase builds nothing and emits nothing, so a caller with new content for the
    // same page has to call render() itself, as apply() does.
    if (m_phase == phase)
        return;
    m_phase = phase;
    render();
    // Comes after render(), so that a listener already finds the new page and its import button.
    emit phaseChanged();
}

void ReminderImportView::choose(const QString &source)
{
    // A different source forgets lists and selection, which makes apply() treat the next reading
    // as a first one and select every list. The same source picked again keeps both and is a plain
    // reload.
    if (source != m_source) {
        m_source = source;
        m_lists.clear();
        m_selected.clear();
    }
    load();
}

void ReminderImportView::load()
{
    // With lists on screen, a reload leaves the selection page up until apply() replaces it. After
    // a failure the lists are empty, so "Try Again" shows the loading page.
    if (m_lists.isEmpty())
        setPhase(Phase::loading);
    // Numbers the loads, so that apply() can tell a result that has been overtaken: when an option
    // is switched on and off quickly, only the reading started last is shown.
    const int id = ++m_loadID;
    // Stays empty while the option is off. With it on, a load on 31 March at 10:00 gets 1 March at
    // 10:00.
    std::optional<QDateTime> cutoff;
    if (m_includeDone) {
        // Calendar days back from now, at the same clock time.
        const QDateTime now = QDateTime::currentDateTime();
        if (const QDateTime back = now.addDays(-includeDoneDays); back.isValid())
            cutoff = back;
    }
    // Copies for the worker: its function must not touch the members, which the main thread may
    // change or destroy while the reading runs.
    const bool full = m_full;
    const QString source = m_source;
    // The second function holds a plain `this` and relies on the runner not to call it once the
    // sheet is gone. The default runner's guard sees to that; one given to setRunner() has to do
    // the same.
    m_runner([source, cutoff, full] { return RemindersReader::read(source, cutoff, full); },
             [this, id](const RemindersReader::Reading &reading) { apply(id, reading); });
}

void ReminderImportView::apply(int loadID, const RemindersReader::Reading &reading)
{
    // Only the latest load counts, whatever order the loads finish in.
    if (loadID != m_loadID)
        return;
    if (reading.failure) {
        m_failure = *reading.failure;
        // Dropping the lists and the selection too makes the next successful reading count as a
        // first one, with every list selected.
        m_lists.clear();
        m_selected.clear();
        m_reading = {};
        if (m_phase == Phase::unreadable)
            render(); // a new reason
        else
            setPhase(Phase::unreadable);
        return;
    }
    m_failure.clear();
    m_reading.problems = reading.problems;
    // The ids known so far tell a list the user has unticked from one that is new. With A and B
    // known and only A selected, a reading of A, B and C selects A and C and leaves B off.
    QSet<QString> before;
    for (const ImportedList &l : std::as_const(m_lists))
        before.insert(l.id);
    // Like the ids above, this has to be taken before m_lists is overwritten.
    const bool first = m_lists.isEmpty();
    m_lists = reading.lists;
    // Built up from the new lists, so the id of a list that has vanished drops out; should that
    // list come back in a later reading, it counts as new and is selected.
    QSet<QString> chosen;
    for (const ImportedList &l : std::as_const(m_lists))
        if (first || !before.contains(l.id) || m_selected.contains(l.id))
            chosen.insert(l.id);
    m_selected = chosen;
    // A reload from the selection page finds the phase already ready, where setPhase() would do
    // nothing, so the page is rebuilt directly. A reading that arrives after the import leaves the
    // sheet on its done page.
    if (m_phase == Phase::loading || m_phase == Phase::intro || m_phase == Phase::unreadable)
        setPhase(Phase::ready);
    else
        render();
}

void ReminderImportView::setSelected(const QString &id, bool on)
{
    if (on)
        m_selected.insert(id);
    else
        m_selected.remove(id);
    // Updates the count, the button and the notes in place. Rebuilding the page would replace the
    // checkbox whose signal is being handled and lose the scroll position.
    refreshSelection();
}

void ReminderImportView::setIncludeDone(bool on)
{
    if (m_includeDone == on)
        return;
    m_includeDone = on;
    // Reads the source again rather than filtering m_lists, because the cutoff goes into the
    // reading itself; setFull() reloads for the same reason.
    load();
}

void ReminderImportView::setFull(bool on)
{
    if (m_full == on)
        return;
    m_full = on;
    load();
}

QStringList ReminderImportView::problems() const
{
    return m_reading.problemsOf(chosenLists());
}

// Walks m_lists rather than m_selected, so the result keeps the order of the reading, and an id
// without a list behind it has no effect.
QList<ImportedList> ReminderImportView::chosenLists() const
{
    QList<ImportedList> out;
    for (const ImportedList &l : m_lists)
        if (m_selected.contains(l.id))
            out << l;
    return out;
}

void ReminderImportView::importChosen()
{
    // A call in any other phase, such as a second one during or after the import, does nothing,
    // and neither does one with no list chosen.
    if (m_phase != Phase::ready || chosenLists().isEmpty())
        return;
    setPhase(Phase::importing);
    m_result = ReminderImport::importReminders(m_store, chosenLists(), ReminderImport::remindersFolder);
    emit syncRequested(QStringLiteral("reminders imported"));
    // Has to follow the assignment to m_result, since donePage() reads it while setPhase() builds
    // the page.
    setPhase(Phase::done);
}

// ---- Texts ----

QString ReminderImportView::detailLine(const ImportedList &list)
{
    // The open count is given even when it is 0; the other parts appear only when they have
    // something to say. A list in the group Work with 3 open tasks, 2 done and 1 titled section
    // reads “In “Work” · 3 to-dos · 2 completed · 1 section”.
    QStringList parts;
    if (list.group)
        parts << QStringLiteral("In “") + *list.group + QStringLiteral("”");
    parts << plural(list.openCount(), QStringLiteral("to-do"));
    if (const int done = list.doneCount(); done > 0)
        parts << QString::number(done) + QStringLiteral(" completed");
    // Sections without a title are not counted, so a list whose tasks all sit in an untitled one
    // mentions no sections.
    int titled = 0;
    for (const ImportedSection &s : list.sections)
        titled += s.title ? 1 : 0;
    if (titled > 0)
        parts << plural(titled, QStringLiteral("section"));
    return parts.join(QStringLiteral(" · "));
}

// 5 open and 2 done tasks in 1 list give “5 to-dos, 2 completed from 1 list”.
QString ReminderImportView::countLine(const ReminderImportSummary &summary)
{
    QString line = plural(summary.open, QStringLiteral("to-do"));
    if (summary.done > 0)
        line += QStringLiteral(", ") + QString::number(summary.done) + QStringLiteral(" completed");
    return line + QStringLiteral(" from ") + plural(summary.lists, QStringLiteral("list"));
}

QString ReminderImportView::footer(bool full)
{
    return QStringLiteral("Each list becomes a note in the “") + ReminderImport::remindersFolder
        + QStringLiteral("” folder") + (full ? QStringLiteral(" (lists in a group go in a subfolder)") : QString())
        + QStringLiteral(". Importing again only adds tasks that aren’t there yet.");
}

// Goes by the added count alone: a run that met only tasks already there reads as nothing new, and
// resultLine() tells the rest.
QString ReminderImportView::headline(const ReminderImportResult &result)
{
    return result.added != 0 ? QStringLiteral("Imported ") + plural(result.added, QStringLiteral("to-do"))
                             : QStringLiteral("Nothing new to import");
}

// Empty when all three counts are 0, and donePage() then leaves the line out. Otherwise the parts
// are joined into one sentence: 1 note updated and 4 tasks already there give “1 note from before
// got the new ones; 4 were already there.”
QString ReminderImportView::resultLine(const ReminderImportResult &result)
{
    QStringList parts;
    if (result.notesCreated > 0)
        parts << plural(result.notesCreated, QStringLiteral("new note")) + QStringLiteral(" in “") + result.folder
                + QStringLiteral("”");
    if (result.notesUpdated > 0)
        parts << plural(result.notesUpdated, QStringLiteral("note")) + QStringLiteral(" from before got the new ones");
    if (result.alreadyThere > 0)
        parts << QString::number(result.alreadyThere) + QStringLiteral(" were already there");
    return parts.isEmpty() ? QString() : parts.join(QStringLiteral("; ")) + u'.';
}

QStringList ReminderImportView::shownTexts() const
{
    QStringList out;
    // isVisibleTo() asks whether a widget would show if the sheet did, so this also works on a
    // sheet that isn't open. It skips the old page as well, which render() has hidden but which
    // still waits for its deletion. Texts come out by kind of widget, not in reading order.
    for (const QLabel *l : findChildren<QLabel *>())
        if (l->isVisibleTo(this) && !l->text().isEmpty())
            out << l->text();
    for (const QAbstractButton *b : findChildren<QAbstractButton *>())
        if (b->isVisibleTo(this))
            out << b->text();
    for (const QGroupBox *g : findChildren<QGroupBox *>())
        if (g->isVisibleTo(this))
            out << g->title();
    return out;
}

// ---- Screens ----

void ReminderImportView::render()
{
    // The old page may hold the button whose click is being handled, as with "Try Again", so it is
    // hidden now and deleted only once control is back in the event loop.
    if (m_page) {
        m_page->hide();
        m_page->deleteLater();
    }
    // These point into the old page. They are cleared before a new one is built, and only
    // selectionPage() sets them again.
    m_goodToKnow = nullptr;
    m_goodToKnowRows = nullptr;
    m_footer = nullptr;
    m_count = nullptr;
    m_import = nullptr;
    switch (m_phase) {
    case Phase::intro: m_page = introPage(); break;
    case Phase::unreadable: m_page = unreadablePage(); break;
    case Phase::loading: m_page = loadingPage(); break;
    // Importing keeps the selection page; refreshSelection() disables its button because the phase
    // is no longer ready.
    case Phase::ready:
    case Phase::importing: m_page = selectionPage(); break;
    case Phase::done: m_page = donePage(); break;
    }
    m_layout->addWidget(m_page);
    // A widget created under a parent that is already visible starts out hidden.
    m_page->show();
}

QWidget *ReminderImportView::introPage()
{
    QVBoxLayout *c = nullptr;
    QWidget *page = centredPage(this, 16, c);
    c->addWidget(symbol(QStringLiteral("checklist"), secondary(this), 44, page));
    c->addWidget(label(QStringLiteral("Import from Reminders"), page, uiFont(22, QFont::DemiBold), true));
    c->addWidget(
        secondaryLabel(QStringLiteral("Your task lists become to-do notes in a “Reminders” folder, one note per "
                                      "list, with their dates, alerts and repeats. The tasks themselves "
                                      "aren’t changed."),
                       page, uiFont(13), true));
    c->addWidget(secondaryLabel(QStringLiteral("Choose a folder of task lists, as vdirsyncer and todoman keep them, or "
                                               "a calendar file (.ics)."),
                                page, uiFont(11), true));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), page);
    auto *file = new QPushButton(QStringLiteral("Choose File…"), page);
    auto *folder = new QPushButton(QStringLiteral("Choose Folder…"), page);
    folder->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(file);
    buttons->addWidget(folder);
    buttons->addStretch(1);
    c->addSpacing(8);
    c->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(file, &QPushButton::clicked, this, &ReminderImportView::pickFile);
    connect(folder, &QPushButton::clicked, this, &ReminderImportView::pickFolder);
    return page;
}

QWidget *ReminderImportView::unreadablePage()
{
    QVBoxLayout *c = nullptr;
    QWidget *page = centredPage(this, 14, c);
    c->addWidget(symbol(QStringLiteral("exclamationmark.triangle.fill"), secondary(this), 40, page));
    c->addWidget(label(QStringLiteral("Can’t read the tasks"), page, uiFont(17, QFont::DemiBold), true));
    c->addWidget(secondaryLabel(m_failure, page, uiFont(13), true));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), page);
    auto *other = new QPushButton(QStringLiteral("Choose Another…"), page);
    auto *again = new QPushButton(QStringLiteral("Try Again"), page);
    buttons->addWidget(cancel);
    buttons->addWidget(other);
    buttons->addWidget(again);
    buttons->addStretch(1);
    c->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(other, &QPushButton::clicked, this, [this] {
        // Opens the same kind of picker as the failed source calls for: the folder picker for a
        // directory, the file picker for anything else, including a path that no longer exists.
        if (QFileInfo(m_source).isDir())
            pickFolder();
        else
            pickFile();
    });
    connect(again, &QPushButton::clicked, this, &ReminderImportView::load);
    return page;
}

QWidget *ReminderImportView::loadingPage()
{
    auto *page = new QWidget(this);
    auto *l = new QVBoxLayout(page);
    l->addStretch(1);
    auto *bar = new QProgressBar(page);
    // A range from 0 to 0 turns the bar into a busy indicator, as a reading reports no progress.
    bar->setRange(0, 0);
    bar->setMaximumWidth(200);
    l->addWidget(bar, 0, Qt::AlignHCenter);
    l->addWidget(secondaryLabel(QStringLiteral("Reading tasks…"), page, uiFont(13), true));
    l->addStretch(1);
    return page;
}

// Leaves the count, the notes and the footer empty and has refreshSelection() fill them at the
// end, so the first display and every later change of the selection go through the same code.
QWidget *ReminderImportView::selectionPage()
{
    auto *page = new QWidget(this);
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *scroll = new QScrollArea(page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *form = new QWidget(scroll);
    auto *f = new QVBoxLayout(form);
    f->setContentsMargins(20, 16, 20, 16);
    f->setSpacing(14);

    auto *listsBox = new QGroupBox(QStringLiteral("Lists"), form);
    auto *lists = new QVBoxLayout(listsBox);
    for (const ImportedList &list : std::as_const(m_lists)) {
        auto *row = new QWidget(listsBox);
        auto *r = new QHBoxLayout(row);
        r->setContentsMargins(0, 0, 0, 0);
        auto *toggle = new QCheckBox(row);
        // Set before the signal is connected, so that building the page doesn't pass for a change
        // by the user.
        toggle->setChecked(m_selected.contains(list.id));
        // The title is a label of its own, which leaves the checkbox without a text for screen
        // readers to announce.
        toggle->setAccessibleName(list.title);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(label(list.title, row, uiFont(13)));
        texts->addWidget(secondaryLabel(detailLine(list), row, uiFont(11)));
        r->addWidget(toggle, 0, Qt::AlignTop);
        r->addLayout(texts, 1);
        lists->addWidget(row);
        // A copy for the lambda, because `list` refers into m_lists, which the next reading
        // replaces.
        const QString id = list.id;
        connect(toggle, &QCheckBox::toggled, this, [this, id](bool on) { setSelected(id, on); });
    }
    // A source can be read without failure and still hold no lists; Import then stays disabled, as
    // nothing can be chosen.
    if (m_lists.isEmpty())
        lists->addWidget(secondaryLabel(QStringLiteral("There are no task lists here."), listsBox, uiFont(11)));
    f->addWidget(listsBox);

    auto *optionsBox = new QGroupBox(QStringLiteral("Options"), form);
    auto *options = new QVBoxLayout(optionsBox);
    auto *includeDone = new QCheckBox(QStringLiteral("Include completed from the last 30 days"), optionsBox);
    includeDone->setChecked(m_includeDone);
    options->addWidget(includeDone);
    auto *full = new QCheckBox(QStringLiteral("Full import"), optionsBox);
    full->setChecked(m_full);
    options->addWidget(full);
    options->addWidget(secondaryLabel(QStringLiteral("Also subtasks, categories as tags, and the account folder a "
                                                     "list is in as its group."),
                                      optionsBox, uiFont(11)));
    f->addWidget(optionsBox);
    // A reload replaces the page; the switch's own change is let finish first.
    connect(includeDone, &QCheckBox::toggled, this,
            [this](bool on) { QTimer::singleShot(0, this, [this, on] { setIncludeDone(on); }); });
    connect(full, &QCheckBox::toggled, this,
            [this](bool on) { QTimer::singleShot(0, this, [this, on] { setFull(on); }); });

    m_goodToKnow = new QGroupBox(QStringLiteral("Good to know"), form);
    auto *g = new QVBoxLayout(m_goodToKnow);
    // The rows get their own layout, so refreshSelection() can empty and refill it without
    // touching the footer below.
    m_goodToKnowRows = new QVBoxLayout;
    g->addLayout(m_goodToKnowRows);
    m_footer = secondaryLabel(QString(), m_goodToKnow, uiFont(11));
    g->addWidget(m_footer);
    f->addWidget(m_goodToKnow);
    f->addStretch(1);
    scroll->setWidget(form);
    outer->addWidget(scroll, 1);

    // Stands beside the scroll area rather than in it, which keeps the count and the buttons in
    // view while the form scrolls.
    auto *bar = new QWidget(page);
    auto *b = new QHBoxLayout(bar);
    b->setContentsMargins(16, 12, 16, 12);
    m_count = secondaryLabel(QString(), bar, uiFont(12));
    // label() turns wrapping on, but the count is meant to stay on one line next to the buttons.
    m_count->setWordWrap(false);
    b->addWidget(m_count);
    b->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), bar);
    m_import = new QPushButton(QStringLiteral("Import"), bar);
    m_import->setDefault(true);
    b->addWidget(cancel);
    b->addWidget(m_import);
    outer->addWidget(bar);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_import, &QPushButton::clicked, this, &ReminderImportView::importChosen);

    refreshSelection();
    return page;
}

void ReminderImportView::refreshSelection()
{
    // setSelected() may be called on any page. The other widgets used below are set and cleared
    // together with this one, so one test covers them all.
    if (!m_goodToKnow)
        return;
    const QList<ImportedList> chosen = chosenLists();
    const ReminderImportSummary summary(chosen);
    m_count->setText(countLine(summary));
    m_import->setEnabled(!chosen.isEmpty() && m_phase == Phase::ready);
    m_goodToKnow->setVisible(!chosen.isEmpty());
    // takeAt() only takes the item out of the layout: the item then belongs to the caller, and the
    // row widget is still a child of the group box, so both are deleted here. Deleting at once
    // works because the rows hold nothing but labels, none of which sends the signal being
    // handled.
    while (QLayoutItem *item = m_goodToKnowRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // What reading left out comes first, with a warning; then what an import keeps and drops.
    const auto addRow = [this](const QString &icon, const QString &text) {
        auto *row = new QWidget(m_goodToKnow);
        auto *r = new QHBoxLayout(row);
        r->setContentsMargins(0, 0, 0, 0);
        auto *mark = new QLabel(row);
        mark->setPixmap(Icons::pixmap(icon, secondary(this), 14, devicePixelRatioF()));
        r->addWidget(mark, 0, Qt::AlignTop);
        r->addWidget(label(text, row, uiFont(12)), 1);
        m_goodToKnowRows->addWidget(row);
    };
    // Only of the lists chosen: a list left out of the import has nothing to tell.
    for (const QString &problem : m_reading.problemsOf(chosen))
        addRow(QStringLiteral("exclamationmark.triangle.fill"), problem);
    for (const QString &sentence : summary.notes(m_full))
        addRow(QStringLiteral("info.circle"), sentence);
    m_footer->setText(footer(m_full));
}

QWidget *ReminderImportView::donePage()
{
    QVBoxLayout *c = nullptr;
    QWidget *page = centredPage(this, 14, c);
    // importChosen() stores a result before it sets the done phase; the fallback with default
    // values only keeps the page buildable without one.
    const ReminderImportResult result = m_result.value_or(ReminderImportResult());
    c->addWidget(symbol(QStringLiteral("checkmark.circle"), QColor(0x34, 0xC7, 0x59), 44, page));
    c->addWidget(label(headline(result), page, uiFont(17, QFont::DemiBold), true));
    if (const QString line = resultLine(result); !line.isEmpty())
        c->addWidget(secondaryLabel(line, page, uiFont(13), true));
    auto *done = new QPushButton(QStringLiteral("Done"), page);
    done->setDefault(true);
    c->addWidget(done, 0, Qt::AlignHCenter);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    return page;
}

void ReminderImportView::pickFolder()
{
    QFileDialog dialog(this, QStringLiteral("Choose a Folder of Task Lists"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Choose"));
    if (DialogFolder::run(dialog))
        choose(dialog.selectedFiles().value(0));
}

void ReminderImportView::pickFile()
{
    QFileDialog dialog(this, QStringLiteral("Choose a Calendar File"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    // The dialog starts with the first filter; the second lets a calendar file with another ending
    // be picked.
    dialog.setNameFilters({QStringLiteral("Calendar files (*.ics)"), QStringLiteral("All files (*)")});
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Choose"));
    if (DialogFolder::run(dialog))
        choose(dialog.selectedFiles().value(0));
}
