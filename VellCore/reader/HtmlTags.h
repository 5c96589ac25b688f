#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>

#include "platform/TextRange.h"

// The tags and elements of a page's text, found in one pass over it. They are found where the
// regular expressions "(?is)<name[^>]*>(.*?)</name>" and "<…[^>]*>" would find them, but those
// look for a closing tag (or the end of a tag) again from every opening one that has none: on a
// page of unclosed tags, the square of its length, minutes for a page of 100 KB. Any thread.
namespace HtmlTags {

struct Element
{
    int name = 0; // which of the names asked for
    TextRange whole; // "<name …>…</name>"
    TextRange content; // between the tags
};

// Every element of one of `names` (compared without case), left to right, none inside another:
// "<" and the name, anything up to the first ">", then what follows up to the first "</name>".
// `accept`, when given, is shown what the opening tag holds between the name and its ">"; it must
// refuse a tag's end whenever it refused the whole (an attribute test does), as that end is the
// whole of the tag of a name written inside the first one.
QList<Element> elements(QStringView html, const QStringList &names,
                        const std::function<bool(QStringView attributes)> &accept = {});

// The text with every tag "<…>" that `opens` takes replaced by `with`: from a "<" (`opens` is
// shown what follows it) to the first ">" after it.
QString replaceTags(QStringView html, const std::function<bool(QStringView afterLess)> &opens, QStringView with);

} // namespace HtmlTags
