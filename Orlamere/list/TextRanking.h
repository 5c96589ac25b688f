#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>

#include "search/SearchRankings.h"

class SearchIndex;
class WorkerPool;

// What a typed search waits for from the full-text index, done on a thread of its own so that
// typing never waits for it: the ranking of the text (which the index keeps, so the search that
// follows reads it at once), then the excerpts of the leading hits. Each is announced on the main
// thread once done, for the work asked for last only; work asked for before its turn is skipped.
class TextRanking : public QObject
{
    Q_OBJECT
public:
    explicit TextRanking(QObject *parent = nullptr);
    // Waits for work under way: the index may go with the owner.
    ~TextRanking() override;

    void rank(SearchIndex *index, const QString &text, const QString &library);
    void makeExcerpts(SearchIndex *index, const QList<SearchRankings::Excerpts> &asked);
    // Forgets the work asked for last: it is not announced.
    void cancel();
    bool isPending() const { return m_pending; }
    // For tests: while held, work given waits to begin until let go, so that what comes before the
    // ranking's answer can be typed without racing it.
    static void holdWork(bool held);

signals:
    void ranked(const QString &text);
    // By index key, one answer per question asked.
    void excerptsMade(const QList<SearchRankings::Excerpts> &asked, const QList<QHash<QString, QString>> &made);

private:
    // Runs `work` on the thread, then `done` on the main thread unless other work was asked since.
    void start(std::function<void()> work, std::function<void()> done);

    std::shared_ptr<std::atomic<quint64>> m_ticket = std::make_shared<std::atomic<quint64>>(0);
    bool m_pending = false;
    std::unique_ptr<WorkerPool> m_pool;
};
