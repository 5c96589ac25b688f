/*
 * Builds two top-level reading windows, one over a file on disk and one over a note in the store,
 * each filled edge to edge by a ReaderView. The file window has a folder watcher from its show
 * event to its hide event, and the watcher's callback raises the revision and reloads the reader.
 */
#include "windows/ReaderWindows.h"

#include <QFileInfo>
#include <QVBoxLayout>

#include "platform/FolderWatcher.h"
#include "readerviews/ReaderView.h"
#include "ui/WindowPlacement.h"

namespace {

void frame(QWidget *window, ReaderView *reader)
{
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(reader);
    reader->onClose = [window] {
        window->close();
    };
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
    m_reader = new ReaderView(path, this);
    frame(this, m_reader);
}

// Defined here because unique_ptr needs the complete FolderWatcher to delete it, and the header
// only forward-declares that type.
FileReaderWindow::~FileReaderWindow() = default;

void FileReaderWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A repeated show without a hide between keeps the running watcher.
    if (m_watcher)
        return;
    m_watcher = FolderWatcher::create(QFileInfo(m_path).absolutePath(), watchLatency, [this] {
        ++m_revision;
        m_reader->reload();
    });
}

void FileReaderWindow::hideEvent(QHideEvent *event)
{
    m_watcher.reset();
    QWidget::hideEvent(event);
}

ReaderWindow::ReaderWindow(const QUuid &id, NoteStore &store, QWidget *parent) : QWidget(parent, Qt::Window), m_id(id)
{
    setObjectName(QStringLiteral("reader"));
    setAttribute(Qt::WA_DeleteOnClose);
    WindowPlacement::fit(this, defaultSize);
    m_reader = new ReaderView(id, store, this);
    frame(this, m_reader);
}
