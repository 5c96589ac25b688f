/*
 * Turns diagram source into cached images by driving one script page, one source at a time.
 * render() answers from the cache or queues the source; renderNext() has the page made if there is
 * none, or hands it the next source. The page signals the end of a render by setting its title to
 * the current token, titleChanged() then fetches the result, and finish() paints the SVG, stores
 * it and moves on. A single timer bounds both the load and each render, and m_pageSerial sorts out
 * callbacks of a dropped page. Page failures and timeouts meet in pageFailed(), which rebuilds
 * within a budget and then fails the queue.
 */
#include "diagrams/MermaidRenderer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPluginLoader>
#include <QSvgRenderer>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <utility>

#include "diagrams/DiagramEngine.h"
#include "platform/ModuleLoader.h"

namespace {

// The page is loaded from a string, so this is the address its relative script name resolves
// against: mermaid.min.js becomes qrc:/diagrams/mermaid.min.js, the file behind scriptResource.
const QString pageBase = QStringLiteral("qrc:/diagrams/");
const QString scriptResource = QStringLiteral(":/diagrams/mermaid.min.js");
const QString pageScriptResource = QStringLiteral(":/diagrams/DiagramPage.js");
const QString moduleName = QStringLiteral("tobu-diagrams.so");
// Pictures are kept at twice their size, sharp on dense screens.
constexpr qreal pixelRatio = 2;
// The interface face the library lays text out in; the picture is drawn with the same face.
const QString fontFamily = QStringLiteral("Noto Sans, DejaVu Sans, sans-serif");

QString readResource(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QString jsString(const QString &s)
{
    // A JSON string is a JavaScript string literal: the source can't end it.
    const QByteArray json = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    // The array's first and last characters are its brackets: a"b is written as ["a\"b"], and
    // cutting them leaves "a\"b", quoted and escaped.
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

} // namespace

MermaidRenderer &MermaidRenderer::shared()
{
    // Allocated once and not deleted, so its destructor doesn't run at exit; the routine added in
    // loadPage() releases the engine instead.
    static MermaidRenderer *renderer = new MermaidRenderer;
    return *renderer;
}

MermaidRenderer::MermaidRenderer(QObject *parent) : QObject(parent), m_timeout(new QTimer(this))
{
    m_timeout->setSingleShot(true);
    connect(m_timeout, &QTimer::timeout, this, &MermaidRenderer::timedOut);
}

MermaidRenderer::~MermaidRenderer()
{
    releaseEngine();
}

void MermaidRenderer::releaseEngine()
{
    // The page goes before its engine.
    m_page.reset();
    m_engine.reset();
    m_ready = false;
    m_busy = false;
}

QStringList &MermaidRenderer::modulePlaces()
{
    static QStringList places = [] {
        QStringList list{QCoreApplication::applicationDirPath() + QLatin1Char('/') + moduleName};
#ifdef TOBU_DIAGRAM_MODULE_BUILT
        list << QStringLiteral(TOBU_DIAGRAM_MODULE_BUILT);
#endif
        return list;
    }();
    return places;
}

DiagramModule *MermaidRenderer::module(QString *problem)
{
    // Declared before `loaded`, whose initialiser is handed it. Both are settled on the first
    // call, a failure included: later calls give the same null and reason, even if modulePlaces()
    // has been changed since.
    static QString why;
    static DiagramModule *loaded
        = loadModule<DiagramModule>(modulePlaces(), moduleName, QStringLiteral("diagram module"), why);
    if (!loaded && problem)
        *problem = why;
    return loaded;
}

std::optional<QString> MermaidRenderer::scriptPath()
{
    static const bool present = QFile::exists(scriptResource);
    return present ? std::optional<QString>(scriptResource) : std::nullopt;
}

QString MermaidRenderer::hexColor(const QColor &color)
{
    const QColor rgb = color.toRgb();
    if (!rgb.isValid())
        return QStringLiteral("#888888");
    // Truncated, not rounded: 0.999 is fe.
    const auto channel = [](float c) {
        // Clamping first keeps the result in 0 to 255, so it prints as two digits: 0.5 gives 127,
        // written 7f.
        return int(std::trunc(qBound(0.0f, c, 1.0f) * 255));
    };
    return QString::asprintf("#%02x%02x%02x", channel(rgb.redF()), channel(rgb.greenF()), channel(rgb.blueF()));
}

QString MermaidRenderer::themeVariables(const EditorStyle &style)
{
    const Theme &t = style.theme;
    QColor blend = t.codeBG();
    // Node fill lies midway between the two backgrounds, channel by channel: 0.2 and 0.4 give 0.3.
    // If either is invalid, the code background is used alone.
    if (t.editorBG().isValid() && t.codeBG().isValid()) {
        const QColor a = t.editorBG().toRgb(), b = t.codeBG().toRgb();
        blend = QColor::fromRgbF((a.redF() + b.redF()) / 2, (a.greenF() + b.greenF()) / 2, (a.blueF() + b.blueF()) / 2);
    }
    const QJsonObject variables{
        {"background", hexColor(t.codeBG())},
        {"clusterBkg", hexColor(t.codeBG())},
        {"darkMode", t.isDark()},
        {"edgeLabelBackground", hexColor(t.codeBG())},
        {"fontFamily", fontFamily},
        {"fontSize", "15px"},
        {"lineColor", hexColor(t.muted())},
        {"mainBkg", hexColor(blend)},
        {"nodeBorder", hexColor(t.accent())},
        {"primaryBorderColor", hexColor(t.accent())},
        {"primaryColor", hexColor(blend)},
        {"primaryTextColor", hexColor(t.text())},
        {"secondaryColor", hexColor(t.codeBG())},
        {"tertiaryColor", hexColor(t.editorBG())},
        {"textColor", hexColor(t.text())},
    };
    // HTML labels are off at both levels because QSvgRenderer draws SVG text but not HTML embedded
    // in an SVG. render() compares this whole text to notice a theme change, so equal styles must
    // give equal text.
    const QJsonObject config{
        {"flowchart", QJsonObject{{"htmlLabels", false}}},
        {"htmlLabels", false},
        {"securityLevel", "strict"},
        {"startOnLoad", false},
        {"theme", "base"},
        {"themeVariables", variables},
    };
    // QJsonObject keeps its keys sorted, at every level.
    return QString::fromUtf8(QJsonDocument(config).toJson(QJsonDocument::Compact));
}

QString MermaidRenderer::elementID(const QString &source)
{
    // The fixed seed keeps Qt's per-process hash randomisation out of the ID. The leading letter
    // matters because a CSS identifier can't start with a digit.
    return QStringLiteral("d") + QString::number(quint64(qHash(source, 0)));
}

QString MermaidRenderer::pageHTML(const QString &config, const QString &script)
{
    return QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\">\n")
        + QStringLiteral("<style>body{margin:0;font-family:%1}#out svg{display:block}</style>\n").arg(fontFamily)
        + QStringLiteral("<script src=\"") + script + QStringLiteral("\"></script>") + QStringLiteral("\n<script>\n")
        + QStringLiteral("mermaid.initialize(") + config + QStringLiteral(");\n") + readResource(pageScriptResource)
        + QStringLiteral("</script></head><body><div id=\"out\"></div></body></html>\n");
}

std::optional<QImage> MermaidRenderer::render(const QString &source, const EditorStyle &style)
{
    if (!scriptPath())
        return std::nullopt;
    const QString config = themeVariables(style);
    // The first call gets here too, since the stored configuration starts empty. Clearing the
    // failures, the rebuild count and the give-up flag gives failed sources another chance under
    // the new colours.
    if (config != m_themeConfig) {
        m_themeConfig = config;
        m_images.clear();
        m_failed.clear();
        m_queue.clear();
        m_rebuilds = 0;
        m_gaveUp = false;
        m_pageProblem.clear();
        dropPage();
    }
    if (const auto it = m_images.constFind(source); it != m_images.cend())
        return *it;
    // A source being rendered has already left the queue, so it is checked here by its key, apart
    // from the search below.
    if (m_failed.contains(source) || m_currentKey == source)
        return std::nullopt;
    if (std::any_of(m_queue.cbegin(), m_queue.cend(), [&](const Entry &e) { return e.key == source; }))
        return std::nullopt;
    m_queue.append({source, source});
    renderNext();
    return std::nullopt;
}

void MermaidRenderer::renderNext()
{
    if (m_busy || m_queue.isEmpty() || !scriptPath())
        return;
    if (!m_page) {
        if (m_gaveUp) {
            for (const Entry &e : std::as_const(m_queue))
                m_failed.insert(e.key);
            m_queue.clear();
            return;
        }
        loadPage();
        return;
    }
    if (!m_ready)
        return;
    // Taken off the queue before it runs, so a render that hangs isn't repeated on the rebuilt
    // page. The serial in the token is not reset, so a late title from an earlier render can't
    // match this one.
    const Entry entry = m_queue.takeFirst();
    m_busy = true;
    m_currentKey = entry.key;
    m_currentToken = QStringLiteral("r%1").arg(++m_serial);
    m_page->runJavaScript(QStringLiteral("startRender(%1, %2, %3)")
                              .arg(jsString(entry.source), jsString(elementID(entry.key)), jsString(m_currentToken)),
                          {});
    m_timeout->start(renderTimeout);
}

void MermaidRenderer::loadPage()
{
    if (!m_engine) {
        QString problem;
        DiagramModule *m = module(&problem);
        if (!m) {
            // Without the module no page can ever run: diagrams stay code blocks.
            m_pageProblem = problem;
            m_gaveUp = true;
            for (const Entry &e : std::as_const(m_queue))
                m_failed.insert(e.key);
            m_queue.clear();
            return;
        }
        m_engine = m->makeEngine();
        // The shared renderer lives as long as the process; its engine must go before the web
        // engine does at exit, and routines added later run earlier.
        if (this == &shared())
            qAddPostRoutine([] { shared().releaseEngine(); });
    }
    m_ready = false;
    // Both callbacks carry this number. The first render() raises it to 1 in dropPage() and the
    // page gets 2; a rebuild drops at 3 and loads as 4, so events stamped 2 no longer count.
    const quint64 page = ++m_pageSerial;
    DiagramEngine::PageEvents events;
    events.loaded = [this, page](bool ok) {
        if (page == m_pageSerial)
            pageLoaded(ok);
    };
    events.titleChanged = [this, page](const QString &title) {
        if (page == m_pageSerial)
            titleChanged(title);
    };
    m_page = m_engine->openPage(pageHTML(m_themeConfig, QStringLiteral("mermaid.min.js")), QUrl(pageBase),
                                std::move(events));
    m_timeout->start(loadTimeout);
}

void MermaidRenderer::dropPage()
{
    m_timeout->stop();
    ++m_pageSerial;
    m_page.reset();
    m_ready = false;
    m_busy = false;
    m_currentKey.clear();
    m_currentToken.clear();
}

void MermaidRenderer::pageLoaded(bool ok)
{
    if (!ok) {
        pageFailed(QStringLiteral("The diagram page didn\u2019t load."));
        return;
    }
    m_timeout->stop();
    m_ready = true;
    renderNext();
}

void MermaidRenderer::titleChanged(const QString &title)
{
    if (title.isEmpty() || title != m_currentToken)
        return;
    const QString key = m_currentKey;
    const quint64 page = m_pageSerial;
    // The answer comes later. A timeout or theme change in between drops the page and raises the
    // serial, so the stale result is discarded.
    m_page->runJavaScript(QStringLiteral("takeResult(%1)").arg(jsString(title)), [this, page, key](const QVariant &r) {
        if (page == m_pageSerial && key == m_currentKey)
            finish(key, r);
    });
}

void MermaidRenderer::finish(const QString &key, const QVariant &result)
{
    m_timeout->stop();
    // The state is cleared before the signal below, because a slot may call render() and start the
    // next source at once; the renderNext() at the end then finds m_busy set and returns.
    m_busy = false;
    m_currentKey.clear();
    m_currentToken.clear();
    const QVariantMap r = result.toMap();
    QImage image;
    if (r.value(QStringLiteral("ok")).toBool()) {
        QSvgRenderer svg(r.value(QStringLiteral("svg")).toString().toUtf8());
        const QSize size = svg.defaultSize();
        if (svg.isValid() && size.width() > 0 && size.height() > 0) {
            // A 200 by 100 drawing gets 400 by 200 pixels. With the device pixel ratio set, the
            // painter works in the drawing's own units, so the target rectangle stays 200 by 100.
            image = QImage(size * pixelRatio, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            image.setDevicePixelRatio(pixelRatio);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::TextAntialiasing);
            svg.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
        }
    }
    if (image.isNull()) {
        m_failed.insert(key);
    } else {
        m_images.insert(key, image);
        emit diagramsRendered();
    }
    renderNext();
}

void MermaidRenderer::timedOut()
{
    if (!m_page)
        return;
    if (!m_ready) {
        pageFailed(QStringLiteral("The diagram page didn\u2019t load in time."));
        return;
    }
    // The render that doesn't end is the one given up; the page is suspect and made anew.
    if (!m_currentKey.isEmpty())
        m_failed.insert(m_currentKey);
    pageFailed(QStringLiteral("A diagram didn\u2019t finish in time."));
}

void MermaidRenderer::pageFailed(const QString &why)
{
    m_pageProblem = why;
    dropPage();
    // The queue survives dropPage(), so waiting sources go to the new page. A good render doesn't
    // reset the count: with maxRebuilds at 1, the first failure costs a rebuild and the second,
    // however much later, gives up.
    if (m_rebuilds < maxRebuilds) {
        ++m_rebuilds;
        renderNext();
        return;
    }
    // The page failed again: what waits is given up until the colours change.
    m_gaveUp = true;
    for (const Entry &e : std::as_const(m_queue))
        m_failed.insert(e.key);
    m_queue.clear();
}
