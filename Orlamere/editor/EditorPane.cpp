#include "editor/EditorPane.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "editor/EditorView.h"
#include "editor/EmptyEditor.h"
#include "editor/LockedNoteView.h"
#include "editor/MarkdownTextView.h"
#include "editor/NoteBanner.h"
#include "editor/WordCountBadge.h"
#include "kitchen/ShoppingList.h"
#include "notes/LockManager.h"
#include "notes/Note.h"
#include "platform/Defaults.h"
#include "shoppinglist/ShoppingListMode.h"
#include "shoppinglist/ShoppingListView.h"
#include "store/KeepsNoteResident.h"
#include "store/NoteFiles.h"
#include "store/NoteStore.h"
#include "theme/Prefs.h"
#include "ui/UiFont.h"

namespace {

QLabel *secondaryLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("secondary"));
    label->setFont(uiFont(13));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QWidget *makeUnreadableView(QWidget *parent)
{
    auto *view = new QWidget(parent);
    view->setObjectName(QStringLiteral("unreadableNote"));
    auto *layout = new QVBoxLayout(view);
    layout->addWidget(secondaryLabel(QStringLiteral("This note couldn\u2019t be read."), view));
    return view;
}

QWidget *makeDownloadingView(QWidget *parent)
{
    auto *view = new QWidget(parent);
    view->setObjectName(QStringLiteral("downloadingNote"));
    auto *layout = new QVBoxLayout(view);
    layout->setSpacing(10);
    layout->addStretch(1);
    auto *progress = new QProgressBar(view);
    progress->setRange(0, 0); // indeterminate
    progress->setTextVisible(false);
    progress->setFixedWidth(160);
    layout->addWidget(progress, 0, Qt::AlignHCenter);
    layout->addWidget(secondaryLabel(QStringLiteral("Downloading from the sync server\u2026"), view), 0,
                      Qt::AlignHCenter);
    layout->addStretch(1);
    return view;
}

} // namespace

EditorPane::EditorPane(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("editorPane"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_banner = new NoteBanner(this);
    column->addWidget(m_banner);
    m_stack = new QStackedLayout;
    column->addLayout(m_stack, 1);
    m_editor = new EditorView(currentStyle(), this);
    m_locked = new LockedNoteView(this);
    m_empty = new EmptyEditor(this);
    m_unreadable = makeUnreadableView(this);
    m_downloading = makeDownloadingView(this);
    m_stack->addWidget(m_empty);
    m_stack->addWidget(m_editor);
    m_stack->addWidget(m_locked);
    m_stack->addWidget(m_unreadable);
    m_stack->addWidget(m_downloading);
    m_shopping = nullptr;
    m_badge = new WordCountBadge(this);
    m_badge->hide();
    connect(m_stack, &QStackedLayout::currentChanged, this, [this] { stackBadge(); });
    connect(m_banner, &NoteBanner::actionTriggered, this, [this](NoteBanner::Kind kind) {
        if (!m_noteID || !m_store)
            return;
        if (kind == NoteBanner::Kind::trash)
            m_store->restore(*m_noteID);
        else
            m_store->toggleArchive(*m_noteID);
    });
    connect(&Defaults::standard(), &Defaults::changed, this, [this](const QString &key) {
        if (key == Prefs::wordCount && m_noteID)
            showNote(*m_noteID, m_hostText);
    });
    connect(m_editor, &EditorView::edited, this, &EditorPane::edited);
    connect(m_editor->textView(), &MarkdownTextView::escapePressed, this, &EditorPane::escapePressed);
    connect(m_empty, &EmptyEditor::newNoteRequested, this, &EditorPane::newNoteRequested);
    // Quitting writes what was typed before the store goes away.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &EditorPane::flushPendingSave);
    connect(&ShoppingListMode::shared(), &ShoppingListMode::changed, this, [this](const QUuid &id) {
        if (m_noteID == id)
            showNote(id, m_hostText);
    });
    connect(m_locked, &LockedNoteView::unlockRequested, this, [this](const QUuid &id) {
        if (const auto note = m_store ? m_store->note(id) : std::nullopt)
            LockManager::shared().unlock(*note);
    });
}

void EditorPane::watchLocks()
{
    if (m_watchingLocks)
        return;
    m_watchingLocks = true;
    // Once a note's plain text is held, the editor takes the locked view's place.
    // A relock (inactivity, sleep, screen lock) takes the plain text off screen at once.
    connect(&LockManager::shared(), &LockManager::unlockedChanged, this, [this] {
        if (!m_noteID || m_lockedText.isEmpty())
            return;
        const bool unlocked = LockManager::shared().isUnlocked(*m_noteID);
        if (unlocked != (m_stack->currentWidget() == m_editor))
            showNote(*m_noteID, m_lockedText);
    });
}

EditorPane::~EditorPane()
{
    flushPendingSave();
}

void EditorPane::setStore(NoteStore *store)
{
    m_store = store;
    m_editor->setStore(store);
    if (store)
        m_editor->attachImage = [store](const QUuid &id, const QByteArray &bytes, const std::optional<QString> &name) {
            return store->noteFiles().attachImage(bytes, name, id);
        };
    else
        m_editor->attachImage = nullptr;
    // The list view reads one store for good: a new store gets a new one.
    if (m_shopping) {
        m_stack->removeWidget(m_shopping);
        m_shopping->deleteLater();
        m_shopping = nullptr;
    }
}

bool EditorPane::showsList(const QUuid &id) const
{
    if (ShoppingListMode::shared().asText(id))
        return false;
    const std::optional<Note> note = m_store ? m_store->note(id) : std::nullopt;
    return note && !note->isLocked() && ShoppingList::isShoppingList(*note);
}

void EditorPane::resident(const std::optional<QUuid> &id)
{
    // While a note is on screen its text stays in the store's cache, so redraws never read the
    // file; a hidden pane (a closed window) holds nothing.
    const QUuid held = id.value_or(QUuid());
    if (m_resident && m_resident->store() == m_store) {
        m_resident->setId(held);
        return;
    }
    delete m_resident;
    if (m_store)
        m_resident = new KeepsNoteResident(held, *m_store, this, isVisible());
}

void EditorPane::hideEvent(QHideEvent *event)
{
    // A closed window leaves nothing typed unwritten.
    flushPendingSave();
    QWidget::hideEvent(event);
}

EditorStyle EditorPane::currentStyle() const
{
    return EditorStyle::fromPreferences(WindowTheme::systemScheme());
}

void EditorPane::flushPendingSave()
{
    if (!m_pending || !m_store)
        return;
    m_pending = false;
    m_store->flushTyping();
    m_store->saveNow();
}

void EditorPane::edited(const QUuid &id)
{
    // Without a store nothing typed has anywhere to go.
    if (!m_store)
        return;
    // Asked without a copy of the note: that would derive the fields of every keystroke's text.
    if (LockManager::isLocked(m_lockedText) || m_store->isLocked(id)) {
        // A sealed note is written re-sealed by the lock manager, never as plain text; once it is
        // locked again, nothing typed reaches the store.
        if (LockManager::shared().isUnlocked(id))
            LockManager::shared().save(id, m_editor->text());
        return;
    }
    m_pending = true;
    // The store takes the text when it reads the note, not on every key, and takes a copy: sharing
    // the editor's own would copy the whole of a long note at the next key.
    using Typed = std::function<std::optional<QString>(QString &)>;
    m_store->updateTextWhileTyping(
        id, Typed([pane = QPointer<EditorPane>(this), id](QString &held) -> std::optional<QString> {
            if (!pane || pane->m_noteID != id || pane->m_editor->noteID() != id || !pane->m_lockedText.isEmpty())
                return std::nullopt;
            return pane->m_editor->handOver(held);
        }));
}

void EditorPane::showNote(const QUuid &id, const QString &text)
{
    if (m_noteID != id) {
        flushPendingSave();
        resident(id);
    }
    m_noteID = id;
    m_hostText = text;
    const std::optional<Note> copy = m_store ? m_store->note(id) : std::nullopt;
    // A note whose file links outside the library is shown, never changed: what was typed before
    // it became one stays there to be copied.
    const bool readOnly = copy && m_store->isReadOnly(id);
    m_editor->textView()->setReadOnly(readOnly);
    m_banner->setKind(copy ? NoteBanner::kindFor(copy->trashed(), copy->archived(), readOnly) : NoteBanner::Kind::none);
    if (copy && copy->isPlaceholder()) {
        m_lockedText.clear();
        m_stack->setCurrentWidget(m_downloading);
        updateBadge(copy, QString());
        return;
    }
    // Read through the store's text cache; a file that can't be read shows so and nothing is
    // written, and the next redraw tries again.
    const std::optional<QString> body = copy ? copy->loadText(true) : std::optional<QString>(text);
    if (!body) {
        m_lockedText.clear();
        m_stack->setCurrentWidget(m_unreadable);
        updateBadge(copy, QString());
        return;
    }
    // Relative image paths resolve against the note's own file.
    showContent(id, *body, copy ? copy->fileURL() : std::nullopt);
    updateBadge(copy, *body);
}

void EditorPane::showContent(const QUuid &id, const QString &text, const std::optional<QString> &file)
{
    if (LockManager::isLocked(text)) {
        watchLocks();
        m_lockedText = text;
        if (LockManager::shared().isUnlocked(id)) {
            m_editor->update(id, LockManager::shared().unlocked().value(id), file);
            m_stack->setCurrentWidget(m_editor);
            return;
        }
        m_locked->setNote(id, LockManager::lockedTitle(text));
        m_stack->setCurrentWidget(m_locked);
        return;
    }
    m_lockedText.clear();
    if (showsList(id)) {
        // What was typed in the editor is the note's before the list edits it.
        flushPendingSave();
        if (!m_shopping) {
            m_shopping = new ShoppingListView(*m_store, this);
            m_shopping->setTheme(m_theme);
            m_stack->addWidget(m_shopping);
            connect(m_shopping, &ShoppingListView::editTextRequested, this, [this] {
                if (const auto id = m_shopping->noteID())
                    ShoppingListMode::shared().setAsText(*id, true);
            });
        }
        m_shopping->setNote(id);
        m_stack->setCurrentWidget(m_shopping);
        return;
    }
    m_editor->update(id, text, file);
    m_stack->setCurrentWidget(m_editor);
}

void EditorPane::showEmpty()
{
    flushPendingSave();
    m_editor->savePosition();
    resident(std::nullopt);
    m_noteID.reset();
    m_lockedText.clear();
    m_hostText.clear();
    m_banner->setKind(NoteBanner::Kind::none);
    m_badge->hide();
    m_stack->setCurrentWidget(m_empty);
}

void EditorPane::updateBadge(const std::optional<Note> &copy, const QString &text)
{
    const bool locked = copy ? copy->isLocked() : LockManager::isLocked(text);
    const bool unlocked = m_noteID && LockManager::shared().isUnlocked(*m_noteID);
    // A list's items are counted in its header; the words of its text would only cover them.
    const bool list = m_shopping && m_stack->currentWidget() == m_shopping;
    if (!Defaults::standard().boolValue(Prefs::wordCount, PrefDefault::wordCount) || (locked && !unlocked) || list) {
        m_badge->hide();
        placeBadge();
        return;
    }
    qint64 count = 0;
    if (locked) {
        // The sealed form's words mean nothing to the reader; the plain text's do.
        count = Note::countWords(LockManager::shared().unlocked().value(*m_noteID));
    } else if (copy) {
        count = copy->wordCount();
    } else {
        count = Note::countWords(text);
    }
    m_badge->setCount(count);
    m_badge->show();
    stackBadge();
    placeBadge();
}

void EditorPane::stackBadge()
{
    // Over the note's text the text view draws the badge in its own paint, the badge itself lying
    // under it: a widget laid over the text would have each of the text's paints (every key) drawn
    // again from the window down, every column under it, to put the capsule back on top.
    MarkdownTextView *text = m_editor->textView();
    if (m_stack->currentWidget() == m_editor) {
        m_badge->stackUnder(m_editor);
        text->setCornerBadge(m_badge);
    } else {
        text->setCornerBadge(nullptr);
        m_badge->raise();
    }
    if (!m_badge->isHidden())
        text->viewport()->update(
            QRect(text->viewport()->mapFrom(this, m_badge->geometry().topLeft()), m_badge->size()));
}

void EditorPane::placeBadge()
{
    const QRect before = m_badge->geometry();
    m_badge->place(rect());
    // The text view draws the badge where it lies now.
    if (m_badge->geometry() != before && !m_badge->isHidden()) {
        QWidget *viewport = m_editor->textView()->viewport();
        viewport->update(QRect(viewport->mapFrom(this, before.topLeft()), before.size()));
        viewport->update(QRect(viewport->mapFrom(this, m_badge->geometry().topLeft()), m_badge->size()));
    }
    // The text runs to the pane's bottom under the badge: its end scrolls up clear of the badge.
    const qreal clearance = m_badge->isHidden() ? 0 : height() - m_badge->geometry().top() + badgeGap;
    m_editor->textView()->setBottomClearance(clearance);
}

void EditorPane::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeBadge();
}

void EditorPane::setTheme(const WindowTheme &theme)
{
    m_theme = theme;
    if (m_shopping)
        m_shopping->setTheme(theme);
    m_editor->applyStyle(currentStyle());
    m_locked->setTheme(theme);
    m_empty->setTheme(theme);
    m_banner->setTheme(theme);
    m_badge->setTheme(theme);
    stackBadge();
    const QString secondary = QStringLiteral("color: %1;").arg(theme.secondary.name(QColor::HexArgb));
    for (QWidget *view : {m_unreadable, m_downloading})
        for (QLabel *label : view->findChildren<QLabel *>())
            label->setStyleSheet(secondary);
}

void EditorPane::focusEditor(bool caretAtTitle)
{
    if (m_stack->currentWidget() == m_editor)
        m_editor->focusEditor(caretAtTitle);
    else if (m_stack->currentWidget() == m_locked)
        m_locked->setFocus(Qt::OtherFocusReason);
    else if (m_shopping && m_stack->currentWidget() == m_shopping)
        m_shopping->setFocus(Qt::OtherFocusReason);
}

QString EditorPane::shownText() const
{
    return m_noteID && m_stack->currentWidget() == m_editor ? m_editor->text() : QString();
}

QWidget *EditorPane::currentView() const
{
    return m_stack->currentWidget();
}
