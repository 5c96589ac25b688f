#include "windows/ReaderWindows.h"

#include <QFileInfo>
#include <QVBoxLayout>

#include "desktop/OutsidePath.h"
#include "notes/LockManager.h"
#include "platform/Defaults.h"
#include "platform/FolderWatcher.h"
#include "platform/ReadTextFile.h"
#include "store/NoteStore.h"
#include "theme/EditorStyle.h"
#include "theme/SystemAppearance.h"
#include "ui/WindowPlacement.h"
#include "windows/ReaderPage.h"

namespace {

ReaderPage *framedPage(QWidget *window)
{
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *page = new ReaderPage(window);
    layout->addWidget(page);
    page->onClose = [window] {
        window->close();
    };
    const auto theme = [page] {
        page->setTheme(WindowTheme::current());
    };
    QObject::connect(&Defaults::standard(), &Defaults::changed, page, [theme](const QString &key) {
        if (EditorStyle::isThemeKey(key))
            theme();
    });
    QObject::connect(&SystemAppearance::shared(), &SystemAppearance::colorSchemeChanged, page, theme);
    theme();
    return page;
}

} // namespace

FileReaderWindow::FileReaderWindow(const QString &path, QWidget *parent) : QWidget(parent, Qt::Window), m_path(path)
{
    setObjectName(QStringLiteral("file"));
    setAttribute(Qt::WA_DeleteOnClose);
    WindowPlacement::fit(this, defaultSize);
    const QFileInfo info(path);
    setWindowTitle(info.fileName());
    setWindowFilePath(path);
    m_page = framedPage(this);
    m_page->setRoot(info.absolutePath());
    reload();
}

FileReaderWindow::~FileReaderWindow() = default;

void FileReaderWindow::reload()
{
    // Checked before every read: the name may now stand for a pipe or a device, which would block.
    std::optional<QString> text;
    if (OutsidePath::kind(m_path) == OutsidePath::Kind::file)
        text = readTextFile(m_path);
    if (text)
        m_page->showMarkdown(*text);
    else
        m_page->showMessage(QStringLiteral("This file couldn\u2019t be read."));
}

void FileReaderWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_watcher)
        return;
    m_watcher = FolderWatcher::create(QFileInfo(m_path).absolutePath(), watchLatency, [this] {
        ++m_revision;
        reload();
    });
}

void FileReaderWindow::hideEvent(QHideEvent *event)
{
    m_watcher.reset();
    QWidget::hideEvent(event);
}

ReaderWindow::ReaderWindow(const QUuid &id, NoteStore &store, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_id(id)
    , m_store(store)
{
    setObjectName(QStringLiteral("reader"));
    setAttribute(Qt::WA_DeleteOnClose);
    WindowPlacement::fit(this, defaultSize);
    m_page = framedPage(this);
    connect(&store, &NoteStore::notesChanged, this, &ReaderWindow::refresh);
    connect(&store, &NoteStore::libraryChanged, this, &ReaderWindow::refresh);
    refresh();
}

void ReaderWindow::refresh()
{
    const std::optional<Note> note = m_store.note(m_id);
    setWindowTitle(note ? note->title() : QStringLiteral("Reader"));
    if (!note) {
        m_page->showMessage(QStringLiteral("This note no longer exists."));
        return;
    }
    m_page->setRoot(note->fileURL() ? QFileInfo(*note->fileURL()).absolutePath() : QString());
    const std::optional<QString> text = note->loadText(true);
    if (!text) {
        m_page->showMessage(QStringLiteral("This note couldn\u2019t be read."));
    } else if (LockManager::isLocked(*text)) {
        // A sealed note reads as its plain text only while it is open.
        if (LockManager::shared().isUnlocked(m_id))
            m_page->showMarkdown(LockManager::shared().unlocked().value(m_id));
        else
            m_page->showMessage(QStringLiteral("This note is locked."));
    } else {
        m_page->showMarkdown(*text);
    }
}
