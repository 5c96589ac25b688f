#pragma once

#include <QDateTime>
#include <QString>

// Dates written from the current locale's own templates (ICU), in the user's time zone.
class LocaleFormat
{
public:
    enum class Style { none, shortStyle, medium, longStyle, full };

    // The locale's best pattern for an ICU skeleton ("MMMd", "ddMMyy", "jmm").
    static QString format(const QDateTime &moment, const QString &skeleton);
    static QString format(const QDateTime &moment, Style date, Style time);
    static QString patternForSkeleton(const QString &skeleton);
};
