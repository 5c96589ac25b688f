#pragma once

#include <QDateTime>
#include <atomic>
#include <concepts>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

// Small stand-ins for the optional fields of a to-do. A library holds a record for every to-do
// line, and most of them have no date, rule, assignee or agent note: a plain std::optional would
// keep room for each value beside a flag in every record. These read and assign as std::optional
// does (test, dereference, value_or, compare, assign a value or nothing, convert to an optional).
namespace TaskFields {

template<class T>
struct IsOptional : std::false_type
{
};
template<class T>
struct IsOptional<std::optional<T>> : std::true_type
{
};

// A date that may be absent, in the room of the date alone: absent is the invalid date, which no
// present value ever is (every reader of a date refuses one that isn't valid).
class OptionalDate
{
public:
    OptionalDate() noexcept = default;
    OptionalDate(std::nullopt_t) noexcept { }
    OptionalDate(const QDateTime &date) : m_date(date) { }
    explicit OptionalDate(const std::optional<QDateTime> &date) : m_date(date.value_or(QDateTime())) { }

    OptionalDate &operator=(std::nullopt_t) noexcept
    {
        m_date = QDateTime();
        return *this;
    }
    OptionalDate &operator=(const QDateTime &date)
    {
        m_date = date;
        return *this;
    }
    OptionalDate &operator=(const std::optional<QDateTime> &date)
    {
        m_date = date.value_or(QDateTime());
        return *this;
    }

    bool has_value() const noexcept { return m_date.isValid(); }
    explicit operator bool() const noexcept { return has_value(); }
    const QDateTime &operator*() const noexcept { return m_date; }
    const QDateTime *operator->() const noexcept { return &m_date; }
    const QDateTime &value() const
    {
        if (!has_value())
            throw std::bad_optional_access();
        return m_date;
    }
    QDateTime value_or(const QDateTime &other) const { return has_value() ? m_date : other; }
    void reset() noexcept { m_date = QDateTime(); }
    operator std::optional<QDateTime>() const { return has_value() ? std::optional<QDateTime>(m_date) : std::nullopt; }

    friend bool operator==(const OptionalDate &a, const OptionalDate &b)
    {
        return a.has_value() == b.has_value() && (!a.has_value() || a.m_date == b.m_date);
    }
    friend bool operator==(const OptionalDate &a, std::nullopt_t) noexcept { return !a.has_value(); }
    friend bool operator==(const OptionalDate &a, const std::optional<QDateTime> &b)
    {
        return a.has_value() == b.has_value() && (!b || a.m_date == *b);
    }
    friend bool operator==(const OptionalDate &a, const QDateTime &b) { return a.has_value() && a.m_date == b; }

private:
    QDateTime m_date;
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

// A value that may be absent, held once on the heap and shared by every copy: one pointer in the
// record, and to-dos that name the same rule or assignee can share one value. Immutable once made,
// so copies may be read and dropped on any thread.
template<class T>
class SharedOptional
{
public:
    SharedOptional() noexcept = default;
    SharedOptional(std::nullopt_t) noexcept { }
    SharedOptional(const T &value) : m_box(new Box{{1}, value}) { }
    SharedOptional(T &&value) : m_box(new Box{{1}, std::move(value)}) { }
    explicit SharedOptional(const std::optional<T> &value) : m_box(value ? new Box{{1}, *value} : nullptr) { }
    SharedOptional(const SharedOptional &other) noexcept : m_box(other.m_box)
    {
        if (m_box)
            m_box->refs.fetch_add(1, std::memory_order_relaxed);
    }
    SharedOptional(SharedOptional &&other) noexcept : m_box(std::exchange(other.m_box, nullptr)) { }
    ~SharedOptional() { release(); }

    SharedOptional &operator=(const SharedOptional &other) noexcept
    {
        SharedOptional copy(other);
        std::swap(m_box, copy.m_box);
        return *this;
    }
    SharedOptional &operator=(SharedOptional &&other) noexcept
    {
        std::swap(m_box, other.m_box);
        return *this;
    }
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

    bool has_value() const noexcept { return m_box != nullptr; }
    explicit operator bool() const noexcept { return has_value(); }
    const T &operator*() const noexcept { return m_box->value; }
    const T *operator->() const noexcept { return &m_box->value; }
    const T &value() const
    {
        if (!m_box)
            throw std::bad_optional_access();
        return m_box->value;
    }
    template<class U>
    T value_or(U &&other) const
    {
        return m_box ? m_box->value : T(std::forward<U>(other));
    }
    void reset() noexcept
    {
        release();
        m_box = nullptr;
    }
    operator std::optional<T>() const { return m_box ? std::optional<T>(m_box->value) : std::nullopt; }

    friend bool operator==(const SharedOptional &a, const SharedOptional &b)
    {
        if (a.m_box == b.m_box)
            return true;
        return a.m_box && b.m_box && a.m_box->value == b.m_box->value;
    }
    friend bool operator==(const SharedOptional &a, std::nullopt_t) noexcept { return !a.m_box; }
    friend bool operator==(const SharedOptional &a, const std::optional<T> &b)
    {
        return a.has_value() == b.has_value() && (!b || a.m_box->value == *b);
    }
    template<class U>
    requires(!std::same_as<U, SharedOptional> && !IsOptional<U>::value
             && !std::same_as<U, std::nullopt_t> && std::is_convertible_v<const U &, T>) friend bool
    operator==(const SharedOptional &a, const U &b)
    {
        return a.m_box && a.m_box->value == b;
    }

private:
    struct Box
    {
        std::atomic<int> refs;
        const T value;
    };
    void release() noexcept
    {
        if (m_box && m_box->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete m_box;
    }
    Box *m_box = nullptr;
};

} // namespace TaskFields
