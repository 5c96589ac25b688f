#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

class SearchIndex;

// What a search index keeps of its latest rankings, for callers that have a text ranked ahead of
// the moment they need it.
namespace SearchRankings {

// Whether `SearchIndex::search` would answer the text from a ranking kept of the table as it is.
bool has(SearchIndex &index, const QString &text, const QString &library);

// The excerpts a search left to make for its leading hits: made by `SearchIndex::snippets` from
// the text, the library and the keys (on any thread), and handed back by note.
struct Excerpts
{
    QString text;
    QString library;
    QList<QUuid> ids;
    QStringList keys; // the index key of each of `ids`
};

} // namespace SearchRankings
