/*
 * Checks LineDiff on random sequences of numbers against a plain table that is slow but easy to
 * trust. What the script keeps of both sides must be the same sequence and as long as the table
 * says, and the pairs from matches must be equal and in order.
 */
#include <gtest/gtest.h>

#include <QRandomGenerator>

#include "TestSupport.h"
#include "platform/LineDiff.h"

namespace {

// Cell t[i][j] holds the answer for the tails from i and j, so it is filled from the end, and the
// extra row and column of zeros stand for empty tails. For {1,2} and {2} the result is 1.
int lcsLength(const std::vector<int> &a, const std::vector<int> &b)
{
    std::vector<std::vector<int>> t(a.size() + 1, std::vector<int>(b.size() + 1, 0));
    for (size_t i = a.size(); i-- > 0;)
        for (size_t j = b.size(); j-- > 0;)
            t[i][j] = a[i] == b[j] ? t[i + 1][j + 1] + 1 : std::max(t[i + 1][j], t[i][j + 1]);
    return t[0][0];
}

} // namespace

// The script must keep a common subsequence, and a longest one: that is what makes it shortest.
TEST(LineDiff, ScriptIsAShortestEditScript)
{
    // The fixed seed makes a failing round come again on the next run.
    QRandomGenerator random(7);
    for (int round = 0; round < 500; ++round) {
        const auto sequence = [&random](int size, int alphabet) {
            std::vector<int> out;
            for (int i = 0; i < size; ++i)
                out.push_back(int(random.bounded(alphabet)));
            return out;
        };
        // One to five different values over at most 29 items give many repeats, and a size of 0
        // covers empty input.
        const int alphabet = 1 + int(random.bounded(5));
        const std::vector<int> a = sequence(int(random.bounded(30)), alphabet);
        const std::vector<int> b = sequence(int(random.bounded(30)), alphabet);
        const LineDiff::Script s = LineDiff::script(a, b);
        std::vector<int> keptA, keptB;
        for (size_t i = 0; i < a.size(); ++i)
            if (!s.removed[i])
                keptA.push_back(a[i]);
        for (size_t j = 0; j < b.size(); ++j)
            if (!s.inserted[j])
                keptB.push_back(b[j]);
        ASSERT_EQ(keptA, keptB);
        ASSERT_EQ(int(keptA.size()), lcsLength(a, b));

        const std::vector<int> partner = LineDiff::matches(a, b);
        // Starts below 0 so that index 0 is a valid first partner; after that partners must rise,
        // so no two pairs cross or share one.
        int last = -1;
        for (size_t i = 0; i < a.size(); ++i) {
            if (partner[i] < 0)
                continue;
            ASSERT_GT(partner[i], last);
            ASSERT_EQ(a[i], b[size_t(partner[i])]);
            last = partner[i];
        }
    }
}
