// The file actions' own dialogs, answered as a user would: each opens where the last one saved.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPrintDialog>
#include <QTimer>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "fileactions/FileActions.h"
#include "platform/Defaults.h"
#include "store/NoteStore.h"
#include "ui/DialogFolder.h"

namespace {

// Runs `act` on the next modal dialog of type D once it shows (and its own first turn has run).
template<class D>
void whenDialogShows(std::function<void(D *)> act)
{
    // A modal dialog runs an event loop of its own, so a timer started beforehand still fires
    // while the action is blocked inside it. The timer lives on the heap because this function
    // returns before the dialog opens, and as context object it takes the connection down with it.
    auto *poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        if (auto *dialog = qobject_cast<D *>(QApplication::activeModalWidget()); dialog && dialog->isVisible()) {
            poll->deleteLater();
            // Polling ends before `act` runs, since closing a dialog can turn the event loop again
            // and a second timeout would call `act` twice. The timer goes by deleteLater because
            // the lambda now running belongs to its connection.
            poll->stop();
            act(dialog);
        }
    });
    poll->start();
}

} // namespace

TEST(DialogFolder, EachFileDialogOpensWhereTheLastOneSaved)
{
    // Starts without a remembered folder, so the first dialog shows the fallback and not a folder
    // kept by an earlier test.
    Defaults::standard().remove(DialogFolder::key);
    const QString base = VellTest::homeRoot() + "/dialogs";
    const QString first = base + "/First", second = base + "/Second";
    QDir().mkpath(first);
    QDir().mkpath(second);
    VellTest::writeFile(base + "/Library/Trip.md", "# Trip\ntext");
    NoteStore store(base + "/iso");
    store.openFolder(base + "/Library");
    ASSERT_TRUE(VellTest::waitFor([&] { return !store.isLoading(); }));
    const QUuid trip = store.notes().first().id();
    FileActions actions(store);
    QStringList errors;
    FileActions::Panels panels = actions.panels();
    // Only the error panel is replaced; the others stay as panels() returned them, so the real
    // dialogs open.
    panels.presentError = [&](const QString &message) {
        errors << message;
    };
    actions.setPanels(panels);

    QString openedIn;
    const auto saveAs = [&](const QString &path) {
        // `path` is captured by value because saveAs has returned, and its parameter is gone, when
        // the timer fires.
        whenDialogShows<QFileDialog>([&openedIn, path](QFileDialog *dialog) {
            openedIn = dialog->directory().absolutePath();
            dialog->selectFile(path);
            // QFileDialog::accept() is protected, so the call goes through the public one of
            // QDialog; being virtual, it still runs the file dialog's own.
            static_cast<QDialog *>(dialog)->accept();
        });
    };

    const QString fresh = DialogFolder::start();
    EXPECT_EQ(fresh, QDir::homePath()) << "a home without a Documents folder";
    // The answer has to be armed before the action, which doesn't return until its dialog is
    // closed.
    saveAs(first + "/Trip.md");
    actions.exportNote(trip);
    EXPECT_EQ(openedIn, fresh);
    EXPECT_TRUE(QFileInfo::exists(first + "/Trip.md"));

    saveAs(first + "/Trip.html");
    actions.exportNoteAsHTML(trip);
    EXPECT_EQ(openedIn, first) << "the next export opens where the last one saved";
    EXPECT_TRUE(QFileInfo::exists(first + "/Trip.html"));

    // Printing to a file proposes the same folder; the file printed to moves it on.
    QString proposed;
    whenDialogShows<QPrintDialog>([&proposed, &second](QPrintDialog *dialog) {
        auto *file = dialog->findChild<QLineEdit *>(QStringLiteral("filename"));
        ASSERT_NE(file, nullptr);
        proposed = file->text();
        file->setText(second + "/Trip.pdf");
        static_cast<QDialog *>(dialog)->accept();
    });
    actions.printNote(trip);
    EXPECT_EQ(QFileInfo(proposed).absolutePath(), first) << proposed.toStdString();
    EXPECT_TRUE(QFileInfo::exists(second + "/Trip.pdf"));

    whenDialogShows<QFileDialog>([&openedIn](QFileDialog *dialog) {
        openedIn = dialog->directory().absolutePath();
        dialog->reject();
    });
    EXPECT_FALSE(actions.importFiles());
    EXPECT_EQ(openedIn, second) << "importing opens there too";
    EXPECT_EQ(Defaults::standard().stringValue(DialogFolder::key), second) << "kept for the next launch";

    // A remembered folder that is gone gives way to Documents or home.
    QDir(second).removeRecursively();
    EXPECT_EQ(DialogFolder::start(), fresh);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}
