#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <memory>

// What the diagram renderer needs of a web engine: off-screen pages that load one HTML text and
// run scripts in it. The web engine is a very large library whose loading alone costs a start
// about a quarter of a second, so it lives in a module of its own (tobu-diagrams), loaded when
// the first diagram is asked for. Main thread.
class DiagramPage
{
public:
    virtual ~DiagramPage() = default;
    // Runs `script` in the page; `done` gets its result, never after the page is gone.
    virtual void runJavaScript(const QString &script, std::function<void(const QVariant &)> done) = 0;
};

// One private browsing context. Letting go of it ends its pages; the web engine needs that done
// before the application object goes.
class DiagramEngine
{
public:
    struct PageEvents
    {
        std::function<void(bool ok)> loaded;
        std::function<void(const QString &title)> titleChanged;
    };

    virtual ~DiagramEngine() = default;
    // A page that shows `html` as if read from `base`. It fetches nothing but the page and the
    // application's diagram resources, navigates nowhere after its load, opens no windows and
    // keeps nothing on disk. Its events stop when the page is let go of.
    virtual std::unique_ptr<DiagramPage> openPage(const QString &html, const QUrl &base, PageEvents events) = 0;
};

// The module's entry point.
class DiagramModule
{
public:
    virtual ~DiagramModule() = default;
    virtual std::unique_ptr<DiagramEngine> makeEngine() = 0;
};

#define DiagramModule_iid "app.tobu.DiagramModule/1"
Q_DECLARE_INTERFACE(DiagramModule, DiagramModule_iid)
