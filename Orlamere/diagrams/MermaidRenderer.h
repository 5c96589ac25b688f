#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

#include "theme/EditorStyle.h"

class QTimer;
class DiagramEngine;
class DiagramModule;
class DiagramPage;

// Turns the source of a diagram code block into a picture, in the editor's colours. Rendering is
// asynchronous: a source not ready yet answers nothing and is queued; one off-screen web page,
// made when the first diagram is asked for (which loads the web engine's module), runs the
// diagram library on one source at a time;
// each finished picture is cached and announced with `diagramsRendered`. A new configuration (a
// theme change) forgets everything and starts a new page. Main thread.
class MermaidRenderer : public QObject
{
    Q_OBJECT
public:
    static MermaidRenderer &shared();
    explicit MermaidRenderer(QObject *parent = nullptr);
    ~MermaidRenderer() override;

    // The cached picture of `source` for the style's colours, at twice the pixels of its size.
    // Nothing while it is queued or rendering, when it failed, or when the library is missing.
    std::optional<QImage> render(const QString &source, const EditorStyle &style);

    // The library's configuration for a style: compact JSON, keys sorted.
    static QString themeVariables(const EditorStyle &style);
    static QString hexColor(const QColor &color);
    // The page element a source renders into: "d" and an unsigned hash of the source.
    static QString elementID(const QString &source);
    static QString pageHTML(const QString &config, const QString &script);
    // Where the page finds the library; absent when it was not built in.
    static std::optional<QString> scriptPath();
    // The web engine's module, loaded on the first call; none (and why in `problem`) when it
    // can't be loaded.
    static DiagramModule *module(QString *problem = nullptr);
    // Where the module is looked for, in order, until it is loaded: beside the executable, then
    // where the build made it.
    static QStringList &modulePlaces();

    // Whether the web engine has been started: only once a diagram was asked for.
    bool hasPage() const { return m_page != nullptr; }
    bool isFailed(const QString &source) const { return m_failed.contains(source); }
    // Why the page could not be used, when it couldn't: the load failed or timed out.
    QString pageProblem() const { return m_pageProblem; }

    // A page that doesn't load, or a render that doesn't end, is given up after these. The first
    // load starts the web engine and reads the library, which a busy computer takes long for.
    std::chrono::milliseconds loadTimeout{30000};
    std::chrono::milliseconds renderTimeout{15000};
    // How many times a page is made anew after it failed, per configuration.
    static constexpr int maxRebuilds = 1;

signals:
    // One more picture is in the cache.
    void diagramsRendered();

private:
    struct Entry
    {
        QString key;
        QString source;
    };
    void renderNext();
    void loadPage();
    void dropPage();
    void pageLoaded(bool ok);
    void titleChanged(const QString &title);
    void finish(const QString &key, const QVariant &result);
    // The page failed (load or render): make a new one while the budget lasts, else give up on
    // the queue.
    void pageFailed(const QString &why);
    void timedOut();
    void releaseEngine();

    std::unique_ptr<DiagramEngine> m_engine;
    std::unique_ptr<DiagramPage> m_page;
    bool m_ready = false;
    bool m_busy = false;
    QList<Entry> m_queue;
    QHash<QString, QImage> m_images;
    QSet<QString> m_failed;
    QString m_themeConfig;
    // The render under way: its source and the token the page announces its end with.
    QString m_currentKey;
    QString m_currentToken;
    quint64 m_serial = 0;
    // Which page events and results come from: those of a page let go of are ignored.
    quint64 m_pageSerial = 0;
    int m_rebuilds = 0;
    bool m_gaveUp = false;
    QString m_pageProblem;
    QTimer *m_timeout;
};
