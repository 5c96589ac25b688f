#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <functional>
#include <memory>

#include "platform/TextRange.h"

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

// A regular expression run by ICU's own engine. The note grammar's patterns are defined in ICU's
// syntax and meaning (\b skips marks and format characters, \s is White_Space, "$" knows every
// line end), which PCRE only approximates: where a pattern's exact answers matter, it runs here.
// A compiled pattern is shared read-only between threads; each search makes its own matcher.
class IcuPattern
{
public:
    enum Option { multiline = 1 };
    explicit IcuPattern(QStringView pattern, int options = 0);
    ~IcuPattern();
    IcuPattern(const IcuPattern &) = delete;
    IcuPattern &operator=(const IcuPattern &) = delete;

    bool isValid() const { return m_pattern != nullptr; }

    // One match: the whole match and each group, in UTF-16 positions of the searched text; a
    // group that took no part has location -1.
    struct Match
    {
        QList<TextRange> groups;
        TextRange range() const { return groups.value(0); }
        bool has(int group) const { return group < groups.size() && groups[group].location >= 0; }
        QStringView captured(QStringView text, int group) const
        {
            return has(group) ? text.mid(groups[group].location, groups[group].length) : QStringView();
        }
    };

    // Every match from left to right, as a global search finds them.
    QList<Match> matches(QStringView text) const;
    // The text with every match taken out.
    QString removeAll(QStringView text) const;
    // The text with every match replaced by what `with` makes of it.
    QString replaceAll(QStringView text, const std::function<QString(const Match &)> &with) const;
    // Whether the whole text matches.
    bool matchesWhole(QStringView text) const;

private:
    std::unique_ptr<icu::RegexPattern> m_pattern;
};
