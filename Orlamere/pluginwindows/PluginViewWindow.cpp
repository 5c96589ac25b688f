/*
 * Opens plug-in views in windows of their own and finds the open one again when the same reference
 * is asked for. Each window holds at most one web view and passes the current theme on to it, at
 * the start and whenever the theme setting changes. The registry keeps guarded pointers, because a
 * window deletes itself when closed and nobody tells the registry.
 */
#include "pluginwindows/PluginViewWindow.h"

#include <QVBoxLayout>

#include "platform/Defaults.h"
#include "plugins/PluginHost.h"
#include "pluginwindows/PluginWebView.h"
#include "theme/Prefs.h"

PluginViewWindow::PluginViewWindow(const std::optional<PluginViewRef> &ref, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_ref(ref)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("pluginViewWindow"));
    setMinimumSize(minimumWidth, minimumHeight);
    resize(defaultWidth, defaultHeight);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Without a reference the window stays empty under the plain title, and applyTheme has no view
    // to restyle.
    if (m_ref) {
        m_view = new PluginWebView(*m_ref, theme(), this);
        layout->addWidget(m_view);
    }
    applyTheme();
    connect(&Defaults::standard(), &Defaults::changed, this, [this](const QString &key) {
        if (key == Prefs::theme)
            applyTheme();
    });
    // The title follows a reload that renames the view.
    connect(&PluginHost::shared(), &PluginHost::pluginsChanged, this, [this] { setWindowTitle(title(m_ref)); });
}

QString PluginViewWindow::title(const std::optional<PluginViewRef> &ref)
{
    if (!ref)
        return QStringLiteral("Plugin");
    // The generic name stays when the plug-in or the view can't be found; a folder is still added
    // to it.
    QString name = QStringLiteral("Plugin");
    if (const std::optional<PluginHost::Plugin> p = PluginHost::shared().plugin(ref->plugin); p && p->manifest.views)
        for (const PluginManifest::View &v : *p->manifest.views)
            if (v.id == ref->view) {
                name = v.name;
                break;
            }
    if (ref->folder.isEmpty())
        return name;
    QString path = ref->folder;
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return name + QStringLiteral(" \u00B7 ") + path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

Theme PluginViewWindow::theme()
{
    const QString id = Defaults::standard().stringValue(Prefs::theme, PrefDefault::pluginWindowTheme);
    return Theme::named(id).value_or(Theme::paper());
}

void PluginViewWindow::applyTheme()
{
    const Theme t = theme();
    QPalette pal = palette();
    pal.setColor(QPalette::Window, t.editorBG());
    setPalette(pal);
    setAutoFillBackground(true);
    setWindowTitle(title(m_ref));
    if (m_view)
        m_view->setTheme(t);
}

PluginViewWindows &PluginViewWindows::shared()
{
    static PluginViewWindows windows;
    return windows;
}

PluginViewWindow *PluginViewWindows::open(const PluginViewRef &ref)
{
    // A reference never opened and one whose window is gone both give null here; the insert below
    // then adds or replaces the entry.
    if (PluginViewWindow *w = m_windows.value(ref)) {
        w->show();
        w->raise();
        w->activateWindow();
        return w;
    }
    auto *w = new PluginViewWindow(ref);
    m_windows.insert(ref, w);
    w->show();
    return w;
}

int PluginViewWindows::count() const
{
    // Entries of closed windows stay in the hash as null pointers, so its size would count too
    // many: three opened and one closed give 2.
    int n = 0;
    for (const QPointer<PluginViewWindow> &w : m_windows)
        n += w ? 1 : 0;
    return n;
}
