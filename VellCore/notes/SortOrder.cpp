/*
 * Maps each sort order to its raw value and label, and reads raw values back by comparing against
 * rawValue().
 */
#include "SortOrder.h"

std::optional<SortOrder> SortOrder::fromRawValue(const QString &raw)
{
    // The match is exact, letter case included; a new order is found only once allCases() lists
    // it.
    for (SortOrder order : allCases())
        if (order.rawValue() == raw)
            return order;
    return std::nullopt;
}

QString SortOrder::rawValue() const
{
    switch (value) {
    case modified: return QStringLiteral("modified");
    case created: return QStringLiteral("created");
    case title: return QStringLiteral("title");
    }
    return QString();
}

QString SortOrder::label() const
{
    switch (value) {
    case modified: return QStringLiteral("Date Edited");
    case created: return QStringLiteral("Date Created");
    case title: return QStringLiteral("Title");
    }
    return QString();
}
