#pragma once

#include <QDateTime>
#include <concepts>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

class QString;
class Recurrence;

// Small stand-ins for the optional fields of a to-do. A library holds a record for every to-do
// line, and most of them have no date, rule, assignee or agent note: a plain std::optional would
// keep room for each value beside a flag in every record. These read and assign as std::optional
// does (test, dereference, value_or, compare, assign a value or nothing, convert to an optional).
namespace TaskFields {

// The values to-dos name, each kept once for the life of the process: a to-do holds the value's
// number, four bytes instead of the value or a pointer to it. A library's to-dos name a few
// thousand distinct dates, rules and names between them, and a value is never changed once kept,
// so a number may be read on any thread that was handed it. Number 0 is no value.
template<class T>
struct Interned
{
    static quint32 intern(const T &value);
    static const T &at(quint32 id) noexcept;
};
template<>
quint32 Interned<QDateTime>::intern(const QDateTime &value);
// The invalid date for 0.
template<>
const QDateTime &Interned<QDateTime>::at(quint32 id) noexcept;
template<>
quint32 Interned<QString>::intern(const QString &value);
template<>
const QString &Interned<QString>::at(quint32 id) noexcept;
template<>
quint32 Interned<Recurrence>::intern(const Recurrence &value);
template<>
const Recurrence &Interned<Recurrence>::at(quint32 id) noexcept;

template<class T>
struct IsOptional : std::false_type
{
};
template<class T>
struct IsOptional<std::optional<T>> : std::true_type
{
};

// A date that may be absent, held by its number among the kept dates: absent is the invalid date,
// which no present value ever is (every reader of a date refuses one that isn't valid). Dates are
// kept with their time zone or offset, so what is read back is the date as it was given.
class OptionalDate
{
public:
    OptionalDate() noexcept = default;
    OptionalDate(std::nullopt_t) noexcept { }
    OptionalDate(const QDateTime &date) : m_id(Interned<QDateTime>::intern(date)) { }
    explicit OptionalDate(const std::optional<QDateTime> &date)
        : m_id(date ? Interned<QDateTime>::intern(*date) : 0) { }

    OptionalDate &operator=(std::nullopt_t) noexcept
    {
        m_id = 0;
        return *this;
    }
    OptionalDate &operator=(const QDateTime &date)
    {
        m_id = Interned<QDateTime>::intern(date);
        return *this;
    }
    OptionalDate &operator=(const std::optional<QDateTime> &date)
    {
        m_id = date ? Interned<QDateTime>::intern(*date) : 0;
        return *this;
    }

    bool has_value() const noexcept { return m_id != 0; }
    explicit operator bool() const noexcept { return has_value(); }
    // The invalid date when absent.
    const QDateTime &operator*() const noexcept { return Interned<QDateTime>::at(m_id); }
    const QDateTime *operator->() const noexcept { return &**this; }
    const QDateTime &value() const
    {
        if (!has_value())
            throw std::bad_optional_access();
        return **this;
    }
    QDateTime value_or(const QDateTime &other) const { return has_value() ? **this : other; }
    void reset() noexcept { m_id = 0; }
    operator std::optional<QDateTime>() const { return has_value() ? std::optional<QDateTime>(**this) : std::nullopt; }

    friend bool operator==(const OptionalDate &a, const OptionalDate &b)
    {
        return a.m_id == b.m_id || (a.has_value() && b.has_value() && *a == *b);
    }
    friend bool operator==(const OptionalDate &a, std::nullopt_t) noexcept { return !a.has_value(); }
    friend bool operator==(const OptionalDate &a, const std::optional<QDateTime> &b)
    {
        return a.has_value() == b.has_value() && (!b || *a == *b);
    }
    friend bool operator==(const OptionalDate &a, const QDateTime &b) { return a.has_value() && *a == b; }

private:
    quint32 m_id = 0;
};

// A line number that may be absent, in the room of the number: absent is the least int, which
// no line ever is.
class OptionalLine
{
public:
    OptionalLine() noexcept = default;
    OptionalLine(std::nullopt_t) noexcept { }
    OptionalLine(int line) noexcept : m_line(line) { }
    explicit OptionalLine(const std::optional<int> &line) noexcept : m_line(line.value_or(none)) { }

    OptionalLine &operator=(std::nullopt_t) noexcept
    {
        m_line = none;
        return *this;
    }
    OptionalLine &operator=(int line) noexcept
    {
        m_line = line;
        return *this;
    }
    OptionalLine &operator=(const std::optional<int> &line) noexcept
    {
        m_line = line.value_or(none);
        return *this;
    }

    bool has_value() const noexcept { return m_line != none; }
    explicit operator bool() const noexcept { return has_value(); }
    const int &operator*() const noexcept { return m_line; }
    const int &value() const
    {
        if (!has_value())
            throw std::bad_optional_access();
        return m_line;
    }
    int value_or(int other) const noexcept { return has_value() ? m_line : other; }
    void reset() noexcept { m_line = none; }
    operator std::optional<int>() const noexcept { return has_value() ? std::optional<int>(m_line) : std::nullopt; }

    friend bool operator==(const OptionalLine &, const OptionalLine &) = default;
    friend bool operator==(const OptionalLine &a, std::nullopt_t) noexcept { return !a.has_value(); }
    friend bool operator==(const OptionalLine &a, const std::optional<int> &b) noexcept { return a == OptionalLine(b); }
    friend bool operator==(const OptionalLine &a, int b) noexcept { return a.has_value() && a.m_line == b; }

private:
    static constexpr int none = std::numeric_limits<int>::min();
    int m_line = none;
};

// A value that may be absent, held by its number among the kept values: to-dos that name the same
// rule or assignee share one value, and a record holds four bytes for it. Immutable once made, so
// copies may be read and dropped on any thread.
template<class T>
class SharedOptional
{
public:
    SharedOptional() noexcept = default;
    SharedOptional(std::nullopt_t) noexcept { }
    SharedOptional(const T &value) : m_id(Interned<T>::intern(value)) { }
    explicit SharedOptional(const std::optional<T> &value) : m_id(value ? Interned<T>::intern(*value) : 0) { }

    SharedOptional &operator=(std::nullopt_t) noexcept
    {
        reset();
        return *this;
    }
    SharedOptional &operator=(const std::optional<T> &value) { return *this = SharedOptional(value); }
    template<class U>
    requires(
        std::constructible_from<
            T,
            U &&> && !std::same_as<std::remove_cvref_t<U>, SharedOptional> && !IsOptional<std::remove_cvref_t<U>>::value
        && !std::same_as<std::remove_cvref_t<U>, std::nullopt_t>) SharedOptional &
    operator=(U &&value)
    {
        return *this = SharedOptional(T(std::forward<U>(value)));
    }

    bool has_value() const noexcept { return m_id != 0; }
    explicit operator bool() const noexcept { return has_value(); }
    const T &operator*() const noexcept { return Interned<T>::at(m_id); }
    const T *operator->() const noexcept { return &Interned<T>::at(m_id); }
    const T &value() const
    {
        if (!m_id)
            throw std::bad_optional_access();
        return **this;
    }
    template<class U>
    T value_or(U &&other) const
    {
        return m_id ? **this : T(std::forward<U>(other));
    }
    void reset() noexcept { m_id = 0; }
    operator std::optional<T>() const { return m_id ? std::optional<T>(**this) : std::nullopt; }

    friend bool operator==(const SharedOptional &a, const SharedOptional &b)
    {
        return a.m_id == b.m_id || (a.m_id && b.m_id && *a == *b);
    }
    friend bool operator==(const SharedOptional &a, std::nullopt_t) noexcept { return !a.m_id; }
    friend bool operator==(const SharedOptional &a, const std::optional<T> &b)
    {
        return a.has_value() == b.has_value() && (!b || *a == *b);
    }
    template<class U>
    requires(!std::same_as<U, SharedOptional> && !IsOptional<U>::value
             && !std::same_as<U, std::nullopt_t> && std::is_convertible_v<const U &, T>) friend bool
    operator==(const SharedOptional &a, const U &b)
    {
        return a.m_id && *a == b;
    }

private:
    quint32 m_id = 0;
};

} // namespace TaskFields
