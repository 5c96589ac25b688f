// Linked into every test program that holds the note store: each test gets a shared store of its own,
// made from its own home and settings, and starts with the search index taking writes again, as
// after a new start (a test that quits the application stops them for the whole process).
#include "TestSupport.h"
#include "search/SearchIndex.h"
#include "store/NoteStore.h"

namespace {

[[maybe_unused]] const bool storeFreshStartRegistered = [] {
    VellTest::beforeEachTest([] {
        NoteStore::resetShared();
        SearchIndex::setWritesStopped(false);
    });
    return true;
}();

} // namespace
