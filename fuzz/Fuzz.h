#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

// A seeded random driver for the readers of outside input: each target makes inputs from its seed
// corpus by mutation (or, for the diagram layout, by generating graphs), runs the reader on them
// and checks what the reader promises. Input number N of seed S depends on S and N alone, so any
// one input is made again from the two numbers the driver prints.
namespace Fuzz {

// splitmix64: small, fast and the same on every machine.
class Rng
{
public:
    explicit Rng(std::uint64_t seed) : m_state(seed) { }
    std::uint64_t next()
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 … n-1; 0 when n is 0.
    qsizetype below(qsizetype n) { return n <= 0 ? 0 : qsizetype(next() % std::uint64_t(n)); }
    bool chance(int percent) { return below(100) < percent; }
    // Small numbers far more often than large ones: 0 … most.
    qsizetype skewed(qsizetype most)
    {
        const qsizetype bits = below(64 - __builtin_clzll(std::uint64_t(most) | 1) + 1);
        return below(std::min(most, (qsizetype(1) << bits) - 1) + 1);
    }
    template<class T>
    const T &pick(const QList<T> &list)
    {
        return list[below(list.size())];
    }

private:
    std::uint64_t m_state;
};

struct Target
{
    const char *name;
    const char *about;
    // Where the target's seed inputs are in the corpus (a resource folder); none for a generator.
    const char *corpus;
    // Words the mutations insert: the keys and values the reader knows.
    QList<QByteArray> dictionary;
    // One input, made from the seeds.
    QByteArray (*make)(Rng &rng, const QList<QByteArray> &seeds, const QList<QByteArray> &dictionary);
    // Reads the input; what broke a promise, in one sentence, or nothing.
    std::optional<QString> (*run)(const QByteArray &input);
};

const QList<Target> &targets();

// ---- Mutations, shared by the targets ----

// The bytes of a seed changed a few times over: bits flipped, bytes set, ranges cut, repeated or
// spliced in from another seed, dictionary words put in. At most `limit` bytes.
QByteArray mutateBytes(Rng &rng, QByteArray bytes, const QList<QByteArray> &seeds, const QList<QByteArray> &dictionary,
                       qsizetype limit);
// A JSON value changed in its structure: a value anywhere replaced by one of another type or an
// edge case (huge and fractional numbers, long and odd texts, empty and deep containers), keys
// dropped or added from the dictionary, array elements repeated, values wrapped.
QJsonValue mutateJson(Rng &rng, const QJsonValue &value, const QList<QByteArray> &dictionary);
// A seed that is JSON, changed in structure or as bytes (or both), as text.
QByteArray mutateJsonText(Rng &rng, const QByteArray &seed, const QList<QByteArray> &seeds,
                          const QList<QByteArray> &dictionary, qsizetype limit);
// A value of any JSON type, edge cases often.
QJsonValue randomJson(Rng &rng, const QList<QByteArray> &dictionary, int depth);
QString randomText(Rng &rng, const QList<QByteArray> &dictionary);

// A failure sentence when `a` and `b` differ, naming `what`.
template<class T>
std::optional<QString> same(const T &a, const T &b, const char *what)
{
    if (a == b)
        return std::nullopt;
    return QString::fromLatin1(what);
}

} // namespace Fuzz
