#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

// A shortest edit script between two sequences (Myers' algorithm in linear space): which elements
// of the first are removed and which of the second are inserted. Elements are compared as small
// integers, so callers map their lines or words to ids first (`Interner`). Deterministic: the same
// inputs always give the same script. Pure, safe on any thread.
class LineDiff
{
public:
    struct Script
    {
        std::vector<char> removed; // per element of the first sequence
        std::vector<char> inserted; // per element of the second sequence
    };

    static Script script(const std::vector<int> &a, const std::vector<int> &b);

    // For every element of `a`, the position of its partner in `b`, or -1 when it was removed.
    // Partners rise strictly.
    static std::vector<int> matches(const std::vector<int> &a, const std::vector<int> &b);

    // Gives equal keys equal ids, in order of first sight.
    class Interner
    {
    public:
        int id(const QString &key);
        std::vector<int> ids(const QStringList &keys);

    private:
        QHash<QString, int> m_ids;
    };
};
