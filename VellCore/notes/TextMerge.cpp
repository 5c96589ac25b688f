#include "TextMerge.h"

#include <vector>

#include "platform/Canonical.h"
#include "platform/LineDiff.h"

namespace {

QString canonical(const QString &text)
{
    return canonicalText(text);
}

bool samePart(const std::vector<int> &x, int x0, int x1, const std::vector<int> &y, int y0, int y1)
{
    if (x1 - x0 != y1 - y0)
        return false;
    for (int k = 0; k < x1 - x0; ++k) {
        if (x[size_t(x0 + k)] != y[size_t(y0 + k)])
            return false;
    }
    return true;
}

} // namespace

QStringList TextMerge::lines(const QString &text)
{
    QStringList out;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n') {
            out.append(text.mid(start, i + 1 - start));
            start = i + 1;
        }
    }
    if (start < text.size())
        out.append(text.mid(start));
    return out;
}

std::optional<QString> TextMerge::merge(const QString &base, const QString &local, const QString &remote)
{
    const QString b = canonical(base), l = canonical(local), r = canonical(remote);
    if (l == r)
        return local;
    if (l == b)
        return remote;
    if (r == b)
        return local;

    const QStringList baseLines = lines(base), localLines = lines(local), remoteLines = lines(remote);
    LineDiff::Interner interner;
    const auto ids = [&interner](const QStringList &list) {
        std::vector<int> out;
        out.reserve(size_t(list.size()));
        for (const QString &line : list)
            out.push_back(interner.id(canonical(line)));
        return out;
    };
    const std::vector<int> B = ids(baseLines), L = ids(localLines), R = ids(remoteLines);
    const std::vector<int> toL = LineDiff::matches(B, L), toR = LineDiff::matches(B, R);

    QString out;
    const int nb = int(B.size()), nl = int(L.size()), nr = int(R.size());
    int pb = 0, pl = 0, pr = 0;
    while (!(pb == nb && pl == nl && pr == nr)) {
        int k = pb;
        while (k < nb && (toL[size_t(k)] < 0 || toR[size_t(k)] < 0))
            ++k;
        const int kl = k < nb ? toL[size_t(k)] : nl;
        const int kr = k < nb ? toR[size_t(k)] : nr;
        if (k == pb && kl == pl && kr == pr) {
            out += baseLines[k];
            ++pb;
            ++pl;
            ++pr;
            continue;
        }
        if (samePart(L, pl, kl, B, pb, k)) {
            for (int i = pr; i < kr; ++i)
                out += remoteLines[i];
        } else if (samePart(R, pr, kr, B, pb, k) || samePart(L, pl, kl, R, pr, kr)) {
            for (int i = pl; i < kl; ++i)
                out += localLines[i];
        } else {
            return std::nullopt;
        }
        pb = k;
        pl = kl;
        pr = kr;
    }
    return out;
}
