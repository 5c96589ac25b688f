#pragma once

class QString;
class SearchIndex;

// What a search index keeps of its latest rankings, for callers that have a text ranked ahead of
// the moment they need it.
namespace SearchRankings {

// Whether `SearchIndex::search` would answer the text from a ranking kept of the table as it is.
bool has(SearchIndex &index, const QString &text, const QString &library);

} // namespace SearchRankings
