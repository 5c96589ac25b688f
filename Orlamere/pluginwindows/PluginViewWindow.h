#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "plugins/PluginViewRef.h"
#include "theme/Theme.h"

class PluginWebView;

// The window of one plug-in HTML view: the view over the theme's background, titled after the
// view and the folder it was opened for. It follows the "theme" setting while open.
class PluginViewWindow : public QWidget
{
    Q_OBJECT
public:
    explicit PluginViewWindow(const std::optional<PluginViewRef> &ref, QWidget *parent = nullptr);

    const std::optional<PluginViewRef> &ref() const { return m_ref; }
    PluginWebView *view() const { return m_view; }

    static QString title(const std::optional<PluginViewRef> &ref);
    // The "theme" setting's theme; Paper when it names none (the automatic choice too).
    static Theme theme();

    static constexpr int defaultWidth = 760;
    static constexpr int defaultHeight = 560;
    static constexpr int minimumWidth = 520;
    static constexpr int minimumHeight = 360;

private:
    void applyTheme();

    std::optional<PluginViewRef> m_ref;
    PluginWebView *m_view = nullptr;
};

// One window per view reference: asking again brings the open one to the front.
class PluginViewWindows : public QObject
{
    Q_OBJECT
public:
    static PluginViewWindows &shared();
    PluginViewWindow *open(const PluginViewRef &ref);
    PluginViewWindow *window(const PluginViewRef &ref) const { return m_windows.value(ref); }
    int count() const;

private:
    QHash<PluginViewRef, QPointer<PluginViewWindow>> m_windows;
};
