/*
 * Opens the application's secondary windows and keeps at most one live window per key. The openers
 * go through openKeyed(), which finds the key's slot in one shared registry, makes a window if the
 * slot is empty and brings it to the front. Slots are QPointers, so deleting a window empties its
 * slot and the next request makes a new one.
 */
#include "windows/Windows.h"

#include <QApplication>
#include <QDir>
#include <QHash>
#include <QPointer>
#include <QVBoxLayout>

#include "theme/views/AcknowledgementsView.h"
#include "ui/WindowPlacement.h"
#include "windows/NoteWindow.h"
#include "windows/ReaderWindows.h"
#include "windows/SkillsPage.h"

namespace {

QHash<QString, QPointer<QWidget>> &registry()
{
    static QHash<QString, QPointer<QWidget>> windows;
    return windows;
}

template<class Window, class Make>
Window *openKeyed(const QString &key, Make make)
{
    // This reference points into the hash, so make() must not open another keyed window: an
    // insertion can move the entries and leave it dangling.
    QPointer<QWidget> &slot = registry()[key];
    if (!slot)
        slot = make();
    WindowPlacement::bringToFront(slot);
    // The cast is unchecked, so a key must be used with one window type; the kind at its start
    // sees to that.
    return static_cast<Window *>(slot.data());
}

QString noteKey(const char *kind, const QUuid &id)
{
    return QString::fromLatin1(kind) + QLatin1Char(':') + id.toString(QUuid::WithoutBraces);
}

} // namespace

NoteWindow *Windows::openNote(const QUuid &id, NoteStore &store)
{
    return openKeyed<NoteWindow>(noteKey("note", id), [&] { return new NoteWindow(id, store); });
}

FileReaderWindow *Windows::openFile(const QString &path)
{
    // With /home/a as the current folder, "../b/x.md" becomes "/home/b/x.md". Symbolic links are
    // not resolved.
    const QString clean = QDir::cleanPath(QDir().absoluteFilePath(path));
    return openKeyed<FileReaderWindow>(QStringLiteral("file:") + clean, [&] { return new FileReaderWindow(clean); });
}

ReaderWindow *Windows::openReader(const QUuid &id, NoteStore &store)
{
    return openKeyed<ReaderWindow>(noteKey("reader", id), [&] { return new ReaderWindow(id, store); });
}

QWidget *Windows::showSkills()
{
    return openKeyed<QWidget>(QStringLiteral("skills"), [] {
        auto *window = new SkillsPage([] { closeSkills(); });
        window->setAttribute(Qt::WA_DeleteOnClose);
        return window;
    });
}

void Windows::closeSkills()
{
    if (QWidget *window = registry().value(QStringLiteral("skills")))
        window->close();
}

QWidget *Windows::showAcknowledgements()
{
    return openKeyed<QWidget>(QStringLiteral("acknowledgements"), [] {
        auto *window = new QWidget(nullptr, Qt::Window);
        window->setObjectName(QStringLiteral("acknowledgements"));
        window->setWindowTitle(QStringLiteral("Acknowledgements"));
        auto *layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new AcknowledgementsView(window));
        window->setMinimumSize(460, 520);
        WindowPlacement::place(window, {520, 640});
        return window;
    });
}

QList<QWidget *> Windows::open(const QString &kind)
{
    QList<QWidget *> windows;
    for (auto it = registry().cbegin(); it != registry().cend(); ++it) {
        // A deleted window leaves its key behind with a null pointer, hence the test before the
        // name is read.
        if (it.value() && it.value()->objectName() == kind)
            windows.append(it.value());
    }
    return windows;
}
