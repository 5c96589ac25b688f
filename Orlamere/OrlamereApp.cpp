/*
 * Prepares the application and its main window, then runs the event loop. A QApplication must
 * exist before an object of this class is made, since the constructor creates a widget. Names and
 * Platform hooks are set first, then AppSupport::migrateIfNeeded runs, and the window is made
 * last; run shows that window and returns the loop's exit code.
 */
#include "OrlamereApp.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>

#include "platform/AppSupport.h"
#include "platform/CorePerf.h"
#include "platform/Platform.h"
#include "platform/TimingFile.h"
#include "platform/views/PasswordDialog.h"

OrlamereApp::OrlamereApp()
{
    QApplication::setApplicationName(QStringLiteral("Tobu"));
    QApplication::setOrganizationName(QStringLiteral("Orlamere"));
    QApplication::setDesktopFileName(QStringLiteral("tobu"));
    if (TimingFile::isEnabled())
        CorePerf::setLog(&TimingFile::append);

    Platform::setAlertPresenter([](const QString &message, const QString &informative) {
        QMessageBox box(QMessageBox::Warning, QApplication::applicationName(), message, QMessageBox::Ok,
                        QApplication::activeWindow());
        box.setInformativeText(informative);
        box.exec();
    });
    Platform::setBeeper([] { QApplication::beep(); });
    PasswordDialog::install();
    Platform::setActivator([] {
        // With no active window there is nothing to raise, and the call does nothing.
        if (QWidget *w = QApplication::activeWindow())
            w->activateWindow();
    });
    AppSupport::migrateIfNeeded();

    m_window = std::make_unique<QMainWindow>();
    m_window->setWindowTitle(QStringLiteral("Tobu"));
    m_window->resize(1100, 720);
}

OrlamereApp::~OrlamereApp() = default;

int OrlamereApp::run()
{
    m_window->show();
    return QApplication::exec();
}
