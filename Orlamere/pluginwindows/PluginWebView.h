#pragma once

#include <QJsonObject>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <memory>
#include <optional>

#include "plugins/PluginViewRef.h"
#include "theme/Theme.h"

class PluginWebPage;
class PluginWebEngine;
namespace AgentEvents {
struct Event;
}

// A plug-in's HTML view: its file from the plug-in's folder in a web page that can't reach the
// network, with the page API (`window.vell`) and the theme's colours set before the page's own
// scripts. The page calls the agent API under its plug-in's permissions, hears the agent events
// when those permissions allow reading, and can ask the main window to reveal a note's line.
class PluginWebView : public QWidget
{
    Q_OBJECT
public:
    PluginWebView(const PluginViewRef &ref, const Theme &theme, QWidget *parent = nullptr);
    ~PluginWebView() override;

    const PluginViewRef &ref() const { return m_ref; }
    // Restyles the open page in place.
    void setTheme(const Theme &theme);

    // ---- The texts the page is given ----
    static QString prelude(const PluginViewRef &ref);
    static QString themeScript(const Theme &theme);
    static QString cssRGBA(const QColor &color);
    static std::optional<QString> jsStringLiteral(const QString &text);
    // The script that answers or serves a message of the page: a reply to a call, or nothing (an
    // open request is carried out here; an unusable message is ignored).
    static std::optional<QString> handleMessage(const PluginViewRef &ref, const QJsonObject &body);
    // The script that hands an event to the page; none when its plug-in may not read notes.
    static std::optional<QString> eventScript(const PluginViewRef &ref, const AgentEvents::Event &event);

    static inline const QString unavailable = QStringLiteral(
        "<p style='font:13px sans-serif;padding:20px'>This view isn\u2019t available (is its plugin on?)</p>");
    // The web engine of all views, loaded with the first; none when its module can't be loaded
    // (`problem` then says why).
    static PluginWebEngine *engine(QString *problem = nullptr);
    // Drops the engine before the application object goes, as the web engine needs.
    static void releaseEngine();

signals:
    void loaded(bool ok);

private:
    void load();
    void deliver(const AgentEvents::Event &event);
    void teardown();

    PluginViewRef m_ref;
    std::unique_ptr<PluginWebPage> m_page;
    std::optional<QUuid> m_listener;
};
