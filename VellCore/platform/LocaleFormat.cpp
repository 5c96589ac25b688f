/*
 * Turns a moment into text in the current locale and the user's zone through ICU's C interface.
 * Both format() forms build a key, and cached() opens a formatter only when the calling thread has
 * none under it; run() then writes the text. The skeleton form first asks patternForSkeleton() for
 * the locale's pattern, while the style form hands ICU a date and a time style. When a formatter
 * can't be opened or fails, format() gives an empty string.
 */
#include "platform/LocaleFormat.h"

#include <QHash>
#include <QLocale>
#include <memory>

#include <unicode/udat.h>
#include <unicode/udatpg.h>

#include "platform/Clock.h"

namespace {
struct FormatDeleter
{
    void operator()(UDateFormat *f) const { udat_close(f); }
};
using Format = std::unique_ptr<UDateFormat, FormatDeleter>;

QByteArray icuLocale()
{
    return QLocale().bcp47Name().toUtf8();
}

UDateFormatStyle icuStyle(LocaleFormat::Style s)
{
    switch (s) {
    case LocaleFormat::Style::none: return UDAT_NONE;
    case LocaleFormat::Style::shortStyle: return UDAT_SHORT;
    case LocaleFormat::Style::medium: return UDAT_MEDIUM;
    case LocaleFormat::Style::longStyle: return UDAT_LONG;
    case LocaleFormat::Style::full: return UDAT_FULL;
    }
    return UDAT_NONE;
}

// Opening a formatter is costly, so each thread keeps the ones it made, keyed by locale, zone and form.
UDateFormat *cached(const QString &key, const std::function<UDateFormat *()> &make)
{
    // Being thread_local, a formatter is never used by two threads, so no lock is needed. The
    // cache owns what it hands out, and nothing is evicted: an entry lives until its thread ends,
    // so callers must not close the pointer.
    thread_local QHash<QString, std::shared_ptr<UDateFormat>> cache;
    auto it = cache.find(key);
    if (it != cache.end())
        return it->get();
    UDateFormat *f = make();
    // A failed open isn't kept, so the next call with this key tries again.
    if (!f)
        return nullptr;
    // QHash needs values it can copy, which rules out the unique_ptr of `Format`.
    cache.insert(key, std::shared_ptr<UDateFormat>(f, FormatDeleter()));
    return f;
}

QString run(UDateFormat *f, const QDateTime &moment)
{
    if (!f)
        return QString();
    UChar buffer[256];
    UErrorCode status = U_ZERO_ERROR;
    // Text longer than 256 UTF-16 units makes ICU report an overflow, which counts as a failure
    // and gives an empty string, never a cut text.
    const int32_t n = udat_format(f, UDate(moment.toMSecsSinceEpoch()), buffer, 256, nullptr, &status);
    if (U_FAILURE(status))
        return QString();
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer), n);
}
} // namespace

QString LocaleFormat::patternForSkeleton(const QString &skeleton)
{
    UErrorCode status = U_ZERO_ERROR;
    UDateTimePatternGenerator *gen = udatpg_open(icuLocale().constData(), &status);
    if (U_FAILURE(status))
        return skeleton;
    UChar pattern[128];
    // In US English "MMMd" becomes "MMM d", for example; on failure the skeleton itself serves as
    // the pattern.
    const int32_t n = udatpg_getBestPattern(gen, reinterpret_cast<const UChar *>(skeleton.utf16()),
                                            int32_t(skeleton.size()), pattern, 128, &status);
    udatpg_close(gen);
    if (U_FAILURE(status))
        return skeleton;
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(pattern), n);
}

QString LocaleFormat::format(const QDateTime &moment, const QString &skeleton)
{
    const QString zone = QString::fromUtf8(Clock::timeZone().id());
    const QByteArray locale = icuLocale();
    // Locale and zone are part of the key, so a change of either opens a new formatter. The "|s|"
    // here and "|t|" below keep skeletons and styles apart.
    const QString key = QString::fromUtf8(locale) + '|' + zone + "|s|" + skeleton;
    return run(cached(key,
                      [&]() -> UDateFormat * {
                          const QString pattern = patternForSkeleton(skeleton);
                          UErrorCode status = U_ZERO_ERROR;
                          UDateFormat *f = udat_open(
                              UDAT_PATTERN, UDAT_PATTERN, locale.constData(),
                              reinterpret_cast<const UChar *>(zone.utf16()), int32_t(zone.size()),
                              reinterpret_cast<const UChar *>(pattern.utf16()), int32_t(pattern.size()), &status);
                          return U_FAILURE(status) ? nullptr : f;
                      }),
               moment);
}

QString LocaleFormat::format(const QDateTime &moment, Style date, Style time)
{
    const QString zone = QString::fromUtf8(Clock::timeZone().id());
    const QByteArray locale = icuLocale();
    // Each style is one digit: a medium date with a short time ends in "21".
    const QString key
        = QString::fromUtf8(locale) + '|' + zone + "|t|" + QString::number(int(date)) + QString::number(int(time));
    return run(cached(key,
                      [&]() -> UDateFormat * {
                          UErrorCode status = U_ZERO_ERROR;
                          // ICU takes the time style first, the reverse of this method's
                          // parameters.
                          UDateFormat *f = udat_open(icuStyle(time), icuStyle(date), locale.constData(),
                                                     reinterpret_cast<const UChar *>(zone.utf16()),
                                                     int32_t(zone.size()), nullptr, -1, &status);
                          return U_FAILURE(status) ? nullptr : f;
                      }),
               moment);
}
