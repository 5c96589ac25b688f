#pragma once

#include <QList>
#include <QString>
#include <optional>

// The order of the note list. Stored under "sortOrder" as its raw value.
struct SortOrder
{
    enum Value { modified, created, title };

    SortOrder(Value v = modified) : value(v) { }
    Value value;

    static QList<SortOrder> allCases() { return {modified, created, title}; }
    static std::optional<SortOrder> fromRawValue(const QString &raw);

    QString rawValue() const;
    QString id() const { return rawValue(); }
    QString label() const;

    bool operator==(const SortOrder &o) const { return value == o.value; }
    bool operator!=(const SortOrder &o) const { return value != o.value; }
};
