/*
 * Turns web pages into articles, one at a time, by callbacks on the event loop. A request waits in
 * the queue until startNext makes it the current clip. Its address is fetched once, then a page
 * loads it through the gate, settles, and runs the scripts whose JSON answer readResult turns into
 * an article. Success and failure alike leave through finish, which empties m_current, answers the
 * requester and schedules the next request. Late callbacks compare their clip with m_current and
 * do nothing once it has changed. noteText stands apart and writes an article as Markdown.
 */
#include "reader/ArticleClipper.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include "platform/IcuPattern.h"
#include "platform/LocaleFormat.h"
#include "platform/WebFetch.h"
#include "platform/WebGate.h"

// What one request needs while it is current. loading holds until loadEnded clears it, and decides
// both which callbacks still count and how a passed deadline is reported. The timers are members,
// so their connections end with the clip.
struct ArticleClipper::Clip
{
    quint64 serial = 0; // tells this clip from a later one made where it was
    Request request;
    std::unique_ptr<ClipPage> page;
    QTimer deadline; // the load's, then the extraction's
    QTimer settle;
    NetReach reach = NetReach::publicNet;
    bool gated = false; // the gate holds a clip for it
    bool loading = true;
    bool extracting = false;
};

namespace {

// Gives an empty string both for a file that can't be opened and for one that isn't valid UTF-8,
// so that libraries() leaves it out instead of joining damaged text into the script.
QString resourceText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(file.readAll());
    return utf8.hasError() ? QString() : text;
}

// Values that are blank or not strings count as absent: a byline of spaces gives nothing, so
// noteText writes no separator for it.
std::optional<QString> member(const QJsonObject &object, const char *key)
{
    const QJsonValue v = object.value(QLatin1String(key));
    if (!v.isString())
        return std::nullopt;
    const QString t = v.toString().trimmed();
    return t.isEmpty() ? std::nullopt : std::optional(t);
}

} // namespace

QString ArticleClipper::Failure::description() const
{
    switch (kind) {
    case Kind::loadFailed: return QStringLiteral("The page couldn\u2019t be loaded: ") + message;
    case Kind::notAWebPage: return QStringLiteral("That isn\u2019t a web address.");
    case Kind::timedOut: return QStringLiteral("The page took too long to load.");
    case Kind::nothingFound: return QStringLiteral("Couldn\u2019t find an article on that page.");
    case Kind::extractionFailed: return QStringLiteral("The article couldn\u2019t be read from the page: ") + message;
    // A message given here must come without a full stop, since one is added; those of loadFailed
    // and extractionFailed are shown as they are. An empty message means that the first fetch
    // found the page over maxPageBytes.
    case Kind::tooLarge:
        return QStringLiteral("The page is too large to save: ")
            + (message.isEmpty() ? QStringLiteral("it is over %1 MB").arg(maxPageBytes / (1024 * 1024)) : message)
            + u'.';
    }
    return QString();
}

ArticleClipper &ArticleClipper::shared()
{
    static ArticleClipper *clipper = new ArticleClipper(QCoreApplication::instance());
    return *clipper;
}

ArticleClipper::ArticleClipper(QObject *parent) : QObject(parent) { }

ArticleClipper::~ArticleClipper() = default;

// Milliseconds, as QTimer takes them. A timer already running keeps its time; the new values count
// from its next start.
void ArticleClipper::setTimings(int loadTimeout, int settle, int extractTimeout)
{
    m_loadTimeout = loadTimeout;
    m_settle = settle;
    m_extractTimeout = extractTimeout;
}

const QString &ArticleClipper::libraries()
{
    static const QString joined = [] {
        QStringList parts;
        for (const char *name : {"Readability", "turndown", "turndown-plugin-gfm"}) {
            QString text = resourceText(QStringLiteral(":/Clipper/") + QLatin1String(name) + QStringLiteral(".js"));
            if (text.isEmpty())
                continue;
            // The table plug-in is published as a CommonJS module; it gets an exports object of
            // its own, unchanged inside.
            if (qstrcmp(name, "turndown-plugin-gfm") == 0)
                text = QStringLiteral("var turndownPluginGfm = (function (exports) {\n") + text
                    + QStringLiteral("\nreturn exports;\n})({});");
            parts.append(text);
        }
        // The newline ends a line comment that closes a file and the semicolon ends an open
        // statement, so that neither runs into the next library.
        return parts.join(QStringLiteral("\n;\n"));
    }();
    return joined;
}

const QString &ArticleClipper::extractionScript()
{
    static const QString script = resourceText(QStringLiteral(":/Clipper/extract.js"));
    return script;
}

// The start is left to the event loop, so done is never called from inside this call. hasContext
// records that a context was given, which lets startNext and finish tell one that has since gone
// from none at all.
void ArticleClipper::clip(const QUrl &url, QObject *context, Done done)
{
    m_queue.push_back(Request{url, context, context != nullptr, std::move(done)});
    if (!m_current)
        QTimer::singleShot(0, this, &ArticleClipper::startNext);
}

// Takes requests in order and drops those whose context has gone without calling them back. Both
// clip and finish schedule it, so it can run twice in a row; the second run finds a current clip
// and returns.
void ArticleClipper::startNext()
{
    if (m_current || m_queue.empty())
        return;
    Request request = std::move(m_queue.front());
    m_queue.pop_front();
    if (request.hasContext && !request.context) {
        startNext();
        return;
    }
    auto clip = std::make_unique<Clip>();
    clip->serial = ++m_serial;
    clip->request = std::move(request);
    Clip *c = clip.get();
    m_current = std::move(clip);
    emit busyChanged();

    const QString scheme = c->request.url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        finish(c, Failure{Failure::Kind::notAWebPage, {}});
        return;
    }
    if (!m_maker) {
        finish(c, Failure{Failure::Kind::loadFailed, QStringLiteral("the web engine isn\u2019t available.")});
        return;
    }
    c->deadline.setSingleShot(true);
    connect(&c->deadline, &QTimer::timeout, this, [this, c] {
        if (m_current.get() != c)
            return;
        finish(c,
               c->loading ? Failure{Failure::Kind::timedOut, {}}
                          : Failure{Failure::Kind::extractionFailed, QStringLiteral("it took too long.")});
    });
    // One deadline covers the first fetch and the page's load together, until loadEnded stops it.
    // If it runs out during the fetch, the clip is finished and the fetch's later answer fails
    // isCurrent.
    c->deadline.start(m_loadTimeout);
    // The page is fetched once first, by the one fetcher: its size, its time and where it and its
    // redirects lead are judged before a web engine holds any of it (a page of 50 MB grows the
    // renderer past all bounds).
    WebFetch::Options options;
    options.timeout = std::chrono::seconds(requestTimeoutSecs);
    options.maxBytes = maxPageBytes;
    options.userAgent = WebFetch::desktopUserAgent;
    WebFetch::get(c->request.url, options, this, [this, c, serial = c->serial](const WebFetch::Outcome &outcome) {
        if (!isCurrent(c, serial) || !c->loading)
            return;
        if (const auto *page = std::get_if<WebFetch::Page>(&outcome)) {
            fetched(c, page->finalUrl, page->reach.value_or(NetReach::publicNet));
            return;
        }
        const auto &failure = std::get<WebFetch::Failure>(outcome);
        switch (failure.kind) {
        case WebFetch::Failure::Kind::tooLarge: finish(c, Failure{Failure::Kind::tooLarge, {}}); break;
        case WebFetch::Failure::Kind::timedOut: finish(c, Failure{Failure::Kind::timedOut, {}}); break;
        case WebFetch::Failure::Kind::notWeb: finish(c, Failure{Failure::Kind::notAWebPage, {}}); break;
        default: finish(c, Failure{Failure::Kind::loadFailed, failure.description()}); break;
        }
    });
}

// When no clip is current the pointers differ, so the serial is never read through an empty
// m_current.
bool ArticleClipper::isCurrent(const Clip *clip, quint64 serial) const
{
    return m_current.get() == clip && m_current->serial == serial;
}

void ArticleClipper::fetched(Clip *c, const QUrl &url, NetReach reach)
{
    c->reach = reach;
    const NetRule rule = NetPolicy::ruleFor(reach);
    // What the page loads reaches no nearer than the page, and comes to a bounded amount.
    WebGate &gate = WebGate::shared();
    gate.openClip(rule, clipBudgetBytes, this, [this, c, serial = c->serial] {
        if (isCurrent(c, serial) && c->loading)
            finish(
                c,
                Failure{Failure::Kind::tooLarge,
                        QStringLiteral("what it loads comes to more than %1 MB").arg(clipBudgetBytes / (1024 * 1024))});
    });
    // Tells finish to close the gate. A clip that failed earlier, by its scheme or in the fetch,
    // never opened it and must not close it.
    c->gated = true;
    const WebGate::Door door = gate.clipDoor();
    ClipPage::Events events;
    events.proxyHost = door.host;
    events.proxyPort = door.port;
    events.proxyUser = door.user;
    events.proxyPassword = door.password;
    events.mayAsk = [rule](const QUrl &asked) {
        return NetPolicy::pageMayAsk(rule, asked);
    };
    events.rendererBytes = rendererBytes;
    // Both ready and finished can come for one page. The first to end the load clears loading, so
    // the other is ignored. A cancelled load ends nothing here and leaves the deadline running.
    events.ready = [this, c] {
        if (m_current.get() == c && c->loading)
            loadEnded(c, std::nullopt);
    };
    events.finished = [this, c](const QString &error, bool cancelled) {
        if (m_current.get() != c || !c->loading || cancelled)
            return;
        loadEnded(c, error.isEmpty() ? std::nullopt : std::optional(Failure{Failure::Kind::loadFailed, error}));
    };
    // Not tied to loading: the limit on memory also ends a clip while the page settles or is being
    // read.
    events.outgrown = [this, c] {
        if (m_current.get() == c)
            finish(
                c,
                Failure{
                    Failure::Kind::tooLarge,
                    QStringLiteral("showing it takes more than %1 MB of memory").arg(rendererBytes / (1024 * 1024))});
    };
    c->page = m_maker(std::move(events));
    // This is the address the fetch ended at after redirects, the one whose reach gave the rule
    // above, and not the one requested.
    c->page->load(url, requestTimeoutSecs);
}

void ArticleClipper::loadEnded(Clip *clip, const std::optional<Failure> &failure)
{
    clip->loading = false;
    clip->deadline.stop();
    if (failure) {
        finish(clip, *failure);
        return;
    }
    // Pages fill in late content (lazy pictures, consent layers going) after their ready point.
    clip->settle.setSingleShot(true);
    connect(&clip->settle, &QTimer::timeout, this, [this, clip] {
        if (m_current.get() == clip)
            extract(clip);
    });
    clip->settle.start(m_settle);
}

void ArticleClipper::extract(Clip *clip)
{
    clip->extracting = true;
    clip->page->stop();
    // The same timer now times the extraction. As loading is false by this point, running out
    // gives extractionFailed instead of timedOut.
    clip->deadline.start(m_extractTimeout);
    // The libraries run before the extraction script, in the same page. The closing 0 makes the
    // value of this run a plain number, whatever the last library evaluates to, and the result is
    // ignored.
    clip->page->run(libraries() + QStringLiteral("\n;0"), [](const QVariant &, const QString &) {});
    clip->page->run(extractionScript(), [this, clip](const QVariant &result, const QString &error) {
        if (m_current.get() != clip)
            return;
        if (!error.isEmpty()) {
            finish(clip, Failure{Failure::Kind::extractionFailed, error});
            return;
        }
        Outcome outcome = readResult(result, clip->request.url, clip->page->url());
        if (auto *article = std::get_if<Article>(&outcome))
            article->reach = clip->reach;
        finish(clip, outcome);
    });
}

// Expects a string of JSON that holds an object. Only broken JSON is extractionFailed; a result of
// another type, JSON that isn't an object, and missing or too short Markdown are nothingFound. The
// length is measured trimmed, but the text is kept as it came.
ArticleClipper::Outcome ArticleClipper::readResult(const QVariant &result, const QUrl &requested, const QUrl &landed)
{
    if (result.typeId() != QMetaType::QString)
        return Failure{Failure::Kind::nothingFound, {}};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(result.toString().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return Failure{Failure::Kind::extractionFailed, error.errorString()};
    if (!doc.isObject())
        return Failure{Failure::Kind::nothingFound, {}};
    const QJsonObject o = doc.object();
    const QJsonValue markdown = o.value(QLatin1String("markdown"));
    if (!markdown.isString() || markdown.toString().trimmed().size() < minimumMarkdown)
        return Failure{Failure::Kind::nothingFound, {}};
    Article article;
    article.url = landed.isValid() && !landed.isEmpty() ? landed : requested;
    // A page without a title takes the host that was requested, even if redirects landed on
    // another.
    article.title
        = member(o, "title").value_or(requested.host().isEmpty() ? QStringLiteral("Article") : requested.host());
    article.byline = member(o, "byline");
    article.siteName = member(o, "siteName");
    article.published = member(o, "published");
    article.markdown = markdown.toString();
    return article;
}

// The clip passed in must be the current one. m_current is emptied before anything else, so events
// set off by stopping the page find no current clip, and a done that calls clip again finds the
// clipper idle.
void ArticleClipper::finish(Clip *clip, const Outcome &outcome)
{
    std::unique_ptr<Clip> ending = std::move(m_current);
    Q_ASSERT(ending.get() == clip);
    ending->deadline.stop();
    ending->settle.stop();
    if (ending->page)
        ending->page->stop();
    if (ending->gated)
        WebGate::shared().closeClip();
    // Moved out because the clip is destroyed before done is called.
    Request request = std::move(ending->request);
    // The page may be the sender of the event that ended the clip: it goes after the event.
    QTimer::singleShot(0, this, [page = std::shared_ptr<ClipPage>(std::move(ending->page))] {});
    ending.reset();
    emit busyChanged();
    if (!request.hasContext || request.context)
        request.done(outcome);
    QTimer::singleShot(0, this, &ArticleClipper::startNext);
}

QString ArticleClipper::noteText(const Article &article, const QDateTime &savedOn)
{
    QString title = article.title;
    title.replace(u'\n', u' ');
    const QString source = article.siteName ? *article.siteName
        : !article.url.host().isEmpty()     ? article.url.host()
                                            : QStringLiteral("Source");
    QString line = u'[' + source + QStringLiteral("](") + article.url.toString(QUrl::FullyEncoded) + u')';
    if (article.byline)
        line += QStringLiteral(" \u00B7 ") + *article.byline;
    if (article.published) {
        // A full time is shown as its local day: 2024-03-05T23:30:00Z becomes 6 March two hours
        // east of UTC. Anything else is tried by its first ten characters, so "2024-03-05 10:00"
        // gives 5 March, and "March 5" adds no date.
        static const IcuPattern internet(u"\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:?\\d{2})");
        QDateTime when;
        if (internet.matchesWhole(*article.published))
            when = QDateTime::fromString(*article.published, Qt::ISODate);
        if (!when.isValid()) {
            const QDate day = QDate::fromString(article.published->left(10), QStringLiteral("yyyy-MM-dd"));
            if (day.isValid())
                when = day.startOfDay();
        }
        if (when.isValid())
            line += QStringLiteral(" \u00B7 ") + LocaleFormat::format(when.toLocalTime(), QStringLiteral("yMMMd"));
    }
    QString body = article.markdown.trimmed();
    const qsizetype lineEnd = body.indexOf(u'\n');
    const QString first = lineEnd < 0 ? body : body.left(lineEnd);
    qsizetype from = 0, to = first.size();
    // Strips heading marks and spaces from both ends of the first line to compare it with the
    // title. With the title "Rain", a body opening with "## rain ##" leaves "rain", which matches
    // without regard to case, and the line is dropped so that the note doesn't show its title
    // twice.
    while (from < to && (first[from] == u'#' || first[from] == u' '))
        ++from;
    while (to > from && (first[to - 1] == u'#' || first[to - 1] == u' '))
        --to;
    if (!body.isEmpty() && first.mid(from, to - from).compare(title, Qt::CaseInsensitive) == 0)
        body = body.mid(first.size()).trimmed();
    // The two spaces before the newline are a Markdown hard break, which keeps "Saved" on a line
    // of its own. The blank line before the dashes matters too: directly under text they would
    // make it a heading.
    return QStringLiteral("# ") + title + QStringLiteral("\n\n") + line + QStringLiteral("  \nSaved ")
        + LocaleFormat::format(savedOn, QStringLiteral("yMMMd")) + QStringLiteral(" #article\n\n---\n\n") + body
        + u'\n';
}
