#pragma once

#include <QString>
#include <vector>

class NoteStore;

namespace VellBench {
// The private home folder of this benchmark process.
QString homeRoot();

// The sample below which the share `p` (0…1) of the samples lie, by nearest rank.
double percentile(std::vector<double> samples, double p);

// The generated library of 10,000 notes, written once under the benchmark's home.
QString generatedLibrary();
// The shared store showing that library, once it has read and scanned it.
NoteStore &openGeneratedLibrary();
// A store of its own over `count` generated notes with an index in a file of its own (as the
// application's), read, scanned and indexed: a folder library up to 10,000 notes (the most a
// folder lists), the built-in library of the same notes beyond. Made once per count.
NoteStore &generatedStore(int count);
// The generated folder of `count` notes (the same notes as generatedStore's), for tools that read
// files.
QString generatedFolder(int count);
} // namespace VellBench

namespace VellBench {
// Drops every answer the store keeps for its lists and searches, as an edit does, by pinning the
// first note and unpinning it (and saving that at once): the next typed query is computed as the
// first time it is typed.
void forgetKeptAnswers(NoteStore &store);
// Drops the search index's kept rankings, as any write to the index does: a note of another
// library changes.
void forgetIndexRankings(NoteStore &store);
} // namespace VellBench
