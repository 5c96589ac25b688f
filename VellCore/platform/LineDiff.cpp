/*
 * Finds a shortest set of removals and insertions that turns one list of ids into another, and
 * derives from it which items pair up. Interner turns strings into integers, so that the diff
 * compares only ints; both lists must go through the same Interner for equal ids to mean equal
 * strings. script() runs Myers over the whole box, which marks the edits in two flag arrays, and
 * matches() walks those arrays in step.
 */
#include "LineDiff.h"

#include <algorithm>

namespace {

// The divide-and-conquer form of the O(ND) algorithm: each box is split at the middle snake of
// its shortest path, so only two diagonal arrays of the box's size are ever held.
class Myers
{
public:
    Myers(const std::vector<int> &a, const std::vector<int> &b, LineDiff::Script &out) : m_a(a), m_b(b), m_out(out) { }

    // The box covers a[left, right) and b[top, bottom). Positions stay absolute at every depth, so
    // marks land directly in the result.
    void run(int left, int top, int right, int bottom)
    {
        // Common ends are matched directly: most edits touch a small middle of a long text.
        while (left < right && top < bottom && m_a[left] == m_b[top]) {
            ++left;
            ++top;
        }
        while (left < right && top < bottom && m_a[right - 1] == m_b[bottom - 1]) {
            --right;
            --bottom;
        }
        if (left == right) {
            for (int y = top; y < bottom; ++y)
                m_out.inserted[y] = 1;
            return;
        }
        if (top == bottom) {
            for (int x = left; x < right; ++x)
                m_out.removed[x] = 1;
            return;
        }
        // With a = {1} and b = {2} the snake runs from (1,0) to (1,1): the first run() removes
        // a[0], the step inserts b[0], and the last run() has an empty box.
        const Snake snake = middle(left, top, right, bottom);
        run(left, top, snake.x1, snake.y1);
        // The snake's own first step (one removal or one insertion) and its diagonal.
        int x = snake.x1, y = snake.y1;
        // A snake from the forward search has its step before the diagonal, one from the backward
        // search after it. Walking the diagonal on both sides of the step serves both.
        if (snake.x2 - x > snake.y2 - y) {
            // A removal leads into the diagonal when it isn't already part of the path's end.
            walkDiagonal(x, y, snake.x2, snake.y2);
            if (snake.x2 - x > snake.y2 - y)
                m_out.removed[x++] = 1;
        } else if (snake.y2 - y > snake.x2 - x) {
            walkDiagonal(x, y, snake.x2, snake.y2);
            if (snake.y2 - y > snake.x2 - x)
                m_out.inserted[y++] = 1;
        }
        walkDiagonal(x, y, snake.x2, snake.y2);
        run(snake.x2, snake.y2, right, bottom);
    }

private:
    struct Snake
    {
        int x1, y1, x2, y2;
    };

    void walkDiagonal(int &x, int &y, int x2, int y2) const
    {
        while (x < x2 && y < y2 && m_a[x] == m_b[y]) {
            ++x;
            ++y;
        }
    }

    // Searches from both corners, one more edit each per round, until the paths overlap. m_forward
    // holds the furthest x on diagonal k = (x - left) - (y - top), m_backward the smallest y on
    // diagonal c = k - delta. The snake is returned by value because the recursion reuses both
    // arrays.
    Snake middle(int left, int top, int right, int bottom)
    {
        const int width = right - left, height = bottom - top;
        const int size = width + height;
        const int delta = width - height;
        const int max = (size + 1) / 2;
        // k reaches max either way and reads one neighbour beyond. For width 3 and height 2, max
        // is 3, span 9 and off 4, so the indices run from 0 to 8.
        const int span = 2 * max + 3;
        m_forward.assign(span, 0);
        m_backward.assign(span, 0);
        const int off = max + 1;
        // Round 0 reads the neighbour at +1, so these seeds start the searches at (left, top) and
        // (right, bottom).
        m_forward[off + 1] = left;
        m_backward[off + 1] = bottom;
        for (int d = 0; d <= max; ++d) {
            for (int k = d; k >= -d; k -= 2) {
                const int c = k - delta;
                int x, px;
                if (k == -d || (k != d && m_forward[off + k - 1] < m_forward[off + k + 1])) {
                    px = x = m_forward[off + k + 1];
                } else {
                    px = m_forward[off + k - 1];
                    x = px + 1;
                }
                int y = top + (x - left) - k;
                const int py = (d == 0 || x != px) ? y : y - 1;
                while (x < right && y < bottom && m_a[x] == m_b[y]) {
                    ++x;
                    ++y;
                }
                m_forward[off + k] = x;
                // The number of edits has the parity of delta, so an odd delta is met here and an
                // even one in the backward loop. The bounds on c admit only diagonals the backward
                // search filled in round d - 1; others may still hold the initial zero.
                if ((delta & 1) && c >= -(d - 1) && c <= d - 1 && y >= m_backward[off + c])
                    return {px, py, x, y};
            }
            for (int c = d; c >= -d; c -= 2) {
                const int k = c + delta;
                int y, py;
                if (c == -d || (c != d && m_backward[off + c - 1] > m_backward[off + c + 1])) {
                    py = y = m_backward[off + c + 1];
                } else {
                    py = m_backward[off + c - 1];
                    y = py - 1;
                }
                int x = left + (y - top) + k;
                const int px = (d == 0 || y != py) ? x : x + 1;
                while (x > left && y > top && m_a[x - 1] == m_b[y - 1]) {
                    --x;
                    --y;
                }
                m_backward[off + c] = y;
                if (!(delta & 1) && k >= -d && k <= d && x <= m_forward[off + k])
                    return {x, y, px, py};
            }
        }
        // Removing and inserting everything takes `size` edits, and both searches together cover
        // at least that many by round max.
        Q_UNREACHABLE();
        return {left, top, right, bottom};
    }

    const std::vector<int> &m_a;
    const std::vector<int> &m_b;
    LineDiff::Script &m_out;
    std::vector<int> m_forward;
    std::vector<int> m_backward;
};

} // namespace

LineDiff::Script LineDiff::script(const std::vector<int> &a, const std::vector<int> &b)
{
    Script out;
    out.removed.assign(a.size(), 0);
    out.inserted.assign(b.size(), 0);
    Myers(a, b, out).run(0, 0, int(a.size()), int(b.size()));
    return out;
}

std::vector<int> LineDiff::matches(const std::vector<int> &a, const std::vector<int> &b)
{
    const Script s = script(a, b);
    std::vector<int> partner(a.size(), -1);
    size_t j = 0;
    // The unflagged items of both lists are equal in number and order, so the next kept b belongs
    // to the next kept a. {1,2,3} against {1,4,3} gives {0,-1,2}.
    for (size_t i = 0; i < a.size(); ++i) {
        if (s.removed[i])
            continue;
        while (j < b.size() && s.inserted[j])
            ++j;
        partner[i] = int(j++);
    }
    return partner;
}

int LineDiff::Interner::id(const QString &key)
{
    const auto it = m_ids.constFind(key);
    if (it != m_ids.constEnd())
        return it.value();
    // Ids count up from 0 in order of first sight: "x", "y", "x" give 0, 1, 0.
    const int next = int(m_ids.size());
    m_ids.insert(key, next);
    return next;
}

std::vector<int> LineDiff::Interner::ids(const QStringList &keys)
{
    std::vector<int> out;
    out.reserve(keys.size());
    for (const QString &key : keys)
        out.push_back(id(key));
    return out;
}
