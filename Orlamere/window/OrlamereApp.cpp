#include "window/OrlamereApp.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>

#include "platform/AppSupport.h"
#include "platform/CorePerf.h"
#include "platform/Platform.h"
#include "platform/SoundClip.h"
#include "platform/TimingFile.h"
#include "platform/views/PasswordDialog.h"
#include "store/NoteStore.h"
#include "window/AppDelegate.h"
#include "window/ContentView.h"
#include "window/StoreFeed.h"

OrlamereApp::OrlamereApp()
{
    AppDelegate::startLaunchClock();
    QApplication::setApplicationName(QStringLiteral("Tobu"));
    QApplication::setApplicationVersion(QStringLiteral(TOBU_VERSION));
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
    // Our own beep: the desktop's bell is silent on Wayland and on most desktops.
    Platform::setBeeper([] { SoundClip::beep(); });
    PasswordDialog::install();
    Platform::setActivator([this] {
        if (m_window && m_window->isVisible()) {
            m_window->raise();
            m_window->activateWindow();
        }
    });
    AppSupport::migrateIfNeeded();

    m_delegate = std::make_unique<AppDelegate>();
    // The store reads its settings and starts opening the last library before any window exists.
    m_store = CorePerf::measure(QStringLiteral("launch store"), [] { return &NoteStore::shared(); });
    m_feed = std::make_unique<StoreFeed>(*m_store);

    CorePerf::measure(QStringLiteral("launch window"), [this] {
        m_window = std::make_unique<QMainWindow>();
        m_window->setWindowTitle(QStringLiteral("Tobu"));
        m_window->setMinimumSize(860, 540);
        m_window->resize(1260, 820);
        m_content = new ContentView(m_feed.get(), m_window.get());
        m_window->setCentralWidget(m_content);
    });
    m_delegate->setMainWindow(m_window.get());
}

OrlamereApp::~OrlamereApp()
{
    // The window reads the feed while it goes; the feed goes after it.
    m_window.reset();
}

int OrlamereApp::run()
{
    m_window->show();
    m_content->appear();
    QTimer::singleShot(0, m_delegate.get(), [this] { m_delegate->applicationDidFinishLaunching(); });
    return QApplication::exec();
}
