/*
 * Runs ICU regular expressions over Qt strings without converting them, as both hold UTF-16, so
 * the offsets ICU gives are positions in the caller's text. The pattern is compiled once and each
 * call makes its own matcher. The replacing methods build on matches(); a pattern that failed to
 * compile finds nothing and leaves text unchanged.
 */
#include "platform/IcuPattern.h"

#include <unicode/regex.h>

namespace {

icu::UnicodeString alias(QStringView text)
{
    // Read-only aliasing: the matcher reads the caller's text where it lies.
    return icu::UnicodeString(false, reinterpret_cast<const char16_t *>(text.utf16()), int32_t(text.size()));
}

} // namespace

IcuPattern::IcuPattern(QStringView pattern, int options)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    const uint32_t flags = (options & multiline) ? UREGEX_MULTILINE : 0;
    m_pattern.reset(icu::RegexPattern::compile(alias(pattern), flags, parseError, status));
    if (U_FAILURE(status)) {
        qWarning("A pattern does not compile: %s", u_errorName(status));
        m_pattern.reset();
    }
}

IcuPattern::~IcuPattern() = default;

QList<IcuPattern::Match> IcuPattern::matches(QStringView text) const
{
    QList<Match> found;
    if (!m_pattern)
        return found;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = alias(text);
    // The matcher refers to `input` rather than copying it, so `input` is a named local that
    // outlives it.
    std::unique_ptr<icu::RegexMatcher> matcher(m_pattern->matcher(input, status));
    if (U_FAILURE(status))
        return found;
    const int32_t groups = matcher->groupCount();
    while (matcher->find(status) && U_SUCCESS(status)) {
        Match m;
        m.groups.reserve(groups + 1);
        for (int32_t g = 0; g <= groups; ++g) {
            const int32_t start = matcher->start(g, status);
            const int32_t end = matcher->end(g, status);
            // ICU gives -1 for a group that took no part: (a)|(b) on "b" yields {0, 1}, {-1, 0},
            // {0, 1}.
            m.groups.append(start < 0 ? TextRange{-1, 0} : TextRange{start, end - start});
        }
        found.append(std::move(m));
    }
    return found;
}

QString IcuPattern::removeAll(QStringView text) const
{
    return replaceAll(text, [](const Match &) { return QString(); });
}

QString IcuPattern::replaceAll(QStringView text, const std::function<QString(const Match &)> &with) const
{
    const QList<Match> found = matches(text);
    if (found.isEmpty())
        return text.toString();
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    for (const Match &m : found) {
        // Matches come in order and never overlap, so `copied` only moves forward. Removing b+
        // from "abbc" copies "a", moves on to 3, and the rest adds "c".
        out += text.mid(copied, m.range().location - copied);
        out += with(m);
        copied = m.range().end();
    }
    out += text.mid(copied);
    return out;
}

bool IcuPattern::matchesWhole(QStringView text) const
{
    if (!m_pattern)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = alias(text);
    std::unique_ptr<icu::RegexMatcher> matcher(m_pattern->matcher(input, status));
    // The status is tested first because the matcher may be null after a failure. matches() needs
    // the whole text to fit: \d+ accepts "12" but not "12a".
    return U_SUCCESS(status) && matcher->matches(status) && U_SUCCESS(status);
}
