#include "settings/SettingsWindow.h"

#include <QApplication>
#include <QPointer>
#include <QTabWidget>
#include <QVBoxLayout>

#include "settings/AppearanceTab.h"
#include "settings/EditorTab.h"
#include "settings/PluginSettingsPage.h"
#include "settings/ShortcutsView.h"
#include "settings/SyncSettingsView.h"
#include "store/NoteStore.h"
#include "ui/Icons.h"
#include "ui/WindowPlacement.h"

namespace {

// A tab whose content is made the first time it is shown, so opening the window costs only the
// tab it opens on.
class LazyTab : public QWidget
{
public:
    LazyTab(std::function<QWidget *(QWidget *parent)> make, QWidget *parent) : QWidget(parent), m_make(std::move(make))
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        if (m_make)
            layout()->addWidget(std::exchange(m_make, nullptr)(this));
        QWidget::showEvent(event);
    }

private:
    std::function<QWidget *(QWidget *)> m_make;
};

QPointer<SettingsWindow> &shared()
{
    static QPointer<SettingsWindow> window;
    return window;
}
constexpr int tabHeights[] = {680, 560, 360, 600, 460};
} // namespace

SettingsWindow *SettingsWindow::existing()
{
    return shared();
}

SettingsWindow *SettingsWindow::showShared(NoteStore &store)
{
    if (shared() && &shared()->m_store != &store)
        delete shared();
    if (!shared()) {
        shared() = new SettingsWindow(store);
        // Its Sync tab reads the store to the end: a window kept over a store that goes goes too.
        QObject::connect(&store, &QObject::destroyed, shared(), [window = shared().data()] { delete window; });
        // Over the window it was asked for from, as a dialog would be.
        WindowPlacement::place(shared(), shared()->size(), QApplication::activeWindow());
    }
    WindowPlacement::bringToFront(shared());
    return shared();
}

void SettingsWindow::showPlugins()
{
    m_tabs->setCurrentIndex(m_tabs->count() - 1);
}

QSize SettingsWindow::tabSize(int index)
{
    return {600, tabHeights[qBound(0, index, int(std::size(tabHeights)) - 1)]};
}

SettingsWindow::SettingsWindow(NoteStore &store, QWidget *parent) : QWidget(parent, Qt::Window), m_store(store)
{
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(QStringLiteral("Settings"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 6, 0, 0);
    m_tabs = new QTabWidget(this);
    m_tabs->setDocumentMode(true);
    layout->addWidget(m_tabs);
    const QColor ink = palette().color(QPalette::WindowText);
    m_tabs->addTab(new AppearanceTab(m_tabs), Icons::icon(QStringLiteral("paintpalette"), ink),
                   QStringLiteral("Appearance"));
    m_tabs->addTab(new EditorTab(m_tabs), Icons::icon(QStringLiteral("text.cursor"), ink), QStringLiteral("Editor"));
    m_tabs->addTab(new SyncSettingsView(SyncService::shared(), store, m_tabs),
                   Icons::icon(QStringLiteral("icloud"), ink), QStringLiteral("Sync"));
    m_tabs->addTab(new ShortcutsView(m_tabs), Icons::icon(QStringLiteral("command"), ink), QStringLiteral("Shortcuts"));
    m_tabs->addTab(new PluginSettingsPage(m_tabs), Icons::icon(QStringLiteral("puzzlepiece.extension"), ink),
                   QStringLiteral("Plugins"));
    connect(m_tabs, &QTabWidget::currentChanged, this, &SettingsWindow::fitTab);
    fitTab(0);
}

void SettingsWindow::fitTab(int index)
{
    // Each tab has its own height: the window follows the tab it shows, as far as the screen has
    // room (every tab scrolls).
    const QRect room = WindowPlacement::available(isVisible() ? this : QApplication::activeWindow());
    for (int i = 0; i < m_tabs->count(); ++i) {
        QWidget *page = m_tabs->widget(i);
        if (i == index) {
            page->setFixedSize(tabSize(i));
            page->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        } else {
            page->setMinimumSize(0, 0);
            page->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            page->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        }
    }
    m_tabs->adjustSize();
    adjustSize();
    // The tab bar and margins around the page; the page gives up what the screen can't hold.
    const QSize whole = sizeHint();
    const int chrome = whole.height() - tabSize(index).height();
    const int pageHeight = std::min(tabSize(index).height(), WindowPlacement::fitted(whole, room).height() - chrome);
    m_tabs->widget(index)->setFixedSize(tabSize(index).width(), pageHeight);
    setFixedSize(whole.width(), chrome + pageHeight);
    WindowPlacement::keepOnScreen(this);
}
