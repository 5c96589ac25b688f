#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "platform/NetPolicy.h"
#include "reader/ClipPage.h"

// Turns a web address into an article: loads it off screen, lets the page settle, and runs the
// bundled Readability and Turndown libraries on it. One clip at a time; later requests wait their
// turn in order. Every wait has an end: the load's, the settle's and the extraction's.
class ArticleClipper : public QObject
{
    Q_OBJECT
public:
    struct Article
    {
        QUrl url;
        QString title;
        std::optional<QString> byline;
        std::optional<QString> siteName;
        std::optional<QString> published;
        QString markdown;
        // Where the page's server is: what the article's pictures may reach.
        NetReach reach = NetReach::publicNet;
        bool operator==(const Article &) const = default;
    };

    struct Failure
    {
        enum class Kind { loadFailed, notAWebPage, timedOut, nothingFound, extractionFailed, tooLarge };
        Kind kind;
        // loadFailed: the engine's words; extractionFailed: the script's error; tooLarge: what
        // outgrew its bound, when it isn't the page's own size
        QString message;
        // The sentence shown to the user.
        QString description() const;
        bool operator==(const Failure &) const = default;
    };

    using Outcome = std::variant<Article, Failure>;
    using Done = std::function<void(const Outcome &)>;
    using PageMaker = std::function<std::unique_ptr<ClipPage>(ClipPage::Events)>;

    static constexpr int requestTimeoutSecs = 25;
    static constexpr int loadTimeoutMs = 30000;
    static constexpr int settleMs = 1500;
    static constexpr int extractTimeoutMs = 20000;
    static constexpr int minimumMarkdown = 81;
    // The largest page clipped, as `tobu share` takes; all the page loads in the web engine
    // (pictures, scripts, styles) may come to clipBudgetBytes, and its renderer may take
    // rendererBytes of memory.
    static constexpr qint64 maxPageBytes = 16 * 1024 * 1024;
    static constexpr qint64 clipBudgetBytes = 4 * maxPageBytes;
    static constexpr qint64 rendererBytes = 768 * 1024 * 1024;

    static ArticleClipper &shared();
    explicit ArticleClipper(QObject *parent = nullptr);
    ~ArticleClipper() override;

    // Where pages come from: the application sets its web engine's maker. Without one every clip
    // fails as a page that couldn't be loaded.
    void setPageMaker(PageMaker maker) { m_maker = std::move(maker); }
    bool hasPageMaker() const { return bool(m_maker); }

    // `done` runs once, later, on the main thread, unless `context` is gone.
    void clip(const QUrl &url, QObject *context, Done done);
    bool isBusy() const { return m_current != nullptr; }
    int queued() const { return int(m_queue.size()); }

    // The page libraries, joined once per process, and the script that reads the article.
    static const QString &libraries();
    static const QString &extractionScript();

    // The result of the extraction script, read into an article.
    static Outcome readResult(const QVariant &result, const QUrl &requested, const QUrl &landed);

    // The clipped article as a note.
    static QString noteText(const Article &article, const QDateTime &savedOn);

    // Timings, shortened by tests.
    void setTimings(int loadTimeout, int settle, int extractTimeout);

signals:
    void busyChanged();

private:
    struct Request
    {
        QUrl url;
        QPointer<QObject> context;
        bool hasContext = false;
        Done done;
    };
    struct Clip;
    void startNext();
    // The page, fetched once by the one fetcher before any web engine holds it.
    void fetched(Clip *clip, const QUrl &url, NetReach reach);
    bool isCurrent(const Clip *clip, quint64 serial) const;
    void finish(Clip *clip, const Outcome &outcome);
    void loadEnded(Clip *clip, const std::optional<Failure> &failure);
    void extract(Clip *clip);

    PageMaker m_maker;
    std::deque<Request> m_queue;
    std::unique_ptr<Clip> m_current;
    quint64 m_serial = 0;
    int m_loadTimeout = loadTimeoutMs;
    int m_settle = settleMs;
    int m_extractTimeout = extractTimeoutMs;
};
