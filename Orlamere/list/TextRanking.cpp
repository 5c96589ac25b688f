#include "list/TextRanking.h"

#include "platform/Workers.h"
#include "search/SearchIndex.h"

#include <condition_variable>
#include <mutex>

namespace {
struct Hold
{
    std::mutex lock;
    std::condition_variable letGo;
    bool held = false;
};
Hold &hold()
{
    static Hold h;
    return h;
}
void waitWhileHeld()
{
    Hold &h = hold();
    std::unique_lock lock(h.lock);
    h.letGo.wait(lock, [&] { return !h.held; });
}
} // namespace

TextRanking::TextRanking(QObject *parent) : QObject(parent)
{
    // One at a time: only the latest text matters, and a ranking reads the whole index.
    m_pool = std::make_unique<WorkerPool>(QStringLiteral("text ranking"), 1);
}

TextRanking::~TextRanking()
{
    cancel();
    m_pool->waitForDone();
}

void TextRanking::start(std::function<void()> work, std::function<void()> done)
{
    const quint64 ticket = ++*m_ticket;
    m_pending = true;
    const std::shared_ptr<std::atomic<quint64>> latest = m_ticket;
    m_pool->start([this, work = std::move(work), done = std::move(done), ticket, latest] {
        // Before the ticket is read: work asked for while held is skipped as it would be otherwise.
        waitWhileHeld();
        if (*latest != ticket)
            return;
        work();
        Workers::post(this, [this, done, ticket, latest] {
            if (*latest != ticket)
                return;
            m_pending = false;
            done();
        });
    });
}

void TextRanking::rank(SearchIndex *index, const QString &text, const QString &library)
{
    if (!index)
        return;
    // A limit of one: only the kept ranking matters here, and it holds every match.
    start([index, text, library] { index->search(text, library, 1, 0); }, [this, text] { emit ranked(text); });
}

void TextRanking::makeExcerpts(SearchIndex *index, const QList<SearchRankings::Excerpts> &asked)
{
    if (!index)
        return;
    auto made = std::make_shared<QList<QHash<QString, QString>>>();
    start(
        [index, asked, made] {
            for (const SearchRankings::Excerpts &e : asked) {
                if (Workers::stopping())
                    return;
                made->append(index->snippets(e.text, e.library, e.keys));
            }
        },
        [this, asked, made] { emit excerptsMade(asked, *made); });
}

void TextRanking::holdWork(bool held)
{
    Hold &h = hold();
    {
        const std::lock_guard lock(h.lock);
        h.held = held;
    }
    h.letGo.notify_all();
}

void TextRanking::cancel()
{
    ++*m_ticket;
    m_pending = false;
}
