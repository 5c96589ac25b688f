#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

#include "reader/ClipPage.h"

class QWidget;

// The reader's web view: one page of ours at a time, links handed back instead of followed.
class ReaderWebView
{
public:
    struct Events
    {
        std::function<void(bool ok)> loaded;
        // How far the reader has scrolled, 0 to 1, as the page reports it.
        std::function<void(double fraction)> progress;
        // A link the reader clicked that leads out of the page.
        std::function<void(const QUrl &url)> openLink;
    };
    virtual ~ReaderWebView() = default;
    virtual QWidget *widget() = 0;
    // Shows `html`: a small page directly, a large one (pictures inlined) from our own scheme.
    virtual void setPage(const QString &html) = 0;
    virtual void run(const QString &script) = 0;
    // What shows where the page hasn't painted: the look's window colour.
    virtual void setBackground(const QColor &color) = 0;
};

// What the reading list needs of the web engine: off-screen pages for the clipper and views for
// the reader. The web engine is a very large library, so it lives in a module of its own
// (tobu-reader), loaded the first time a page is clipped or read. Main thread.
class ReaderModule
{
public:
    virtual ~ReaderModule() = default;
    virtual std::unique_ptr<ClipPage> makeClipPage(ClipPage::Events events) = 0;
    virtual std::unique_ptr<ReaderWebView> makeView(QWidget *parent, ReaderWebView::Events events) = 0;
};

#define ReaderModule_iid "app.tobu.ReaderModule/1"
Q_DECLARE_INTERFACE(ReaderModule, ReaderModule_iid)

// Finds and loads the module once; nothing when it can't be had (`problem` says why).
class ReaderEngine
{
public:
    static inline const QString moduleName = QStringLiteral("tobu-reader.so");
    static ReaderModule *module(QString *problem = nullptr);
    // Gives the shared clipper its pages from the module.
    static void connectClipper();
};
