#pragma once

#include <QString>
#include <optional>
#include <utility>
#include <variant>

// A failure that carries the sentence a user may be shown.
struct Failure
{
    QString message;
};

// The outcome of an operation that can fail: a value, or a Failure. No exception crosses the event
// loop, so fallible core operations return one of these.
template<class T>
class [[nodiscard]] Result
{
public:
    Result(T value) : m_state(std::move(value)) { }
    Result(Failure failure) : m_state(std::move(failure)) { }

    static Result failure(QString message) { return Result(Failure{std::move(message)}); }

    bool ok() const { return std::holds_alternative<T>(m_state); }
    explicit operator bool() const { return ok(); }

    const T &value() const & { return std::get<T>(m_state); }
    T &value() & { return std::get<T>(m_state); }
    T &&value() && { return std::get<T>(std::move(m_state)); }
    const T &operator*() const & { return value(); }
    const T *operator->() const { return &value(); }

    T valueOr(T fallback) const { return ok() ? value() : std::move(fallback); }
    QString error() const { return ok() ? QString() : std::get<Failure>(m_state).message; }

private:
    std::variant<T, Failure> m_state;
};

template<>
class [[nodiscard]] Result<void>
{
public:
    Result() = default;
    Result(Failure failure) : m_failure(std::move(failure)) { }

    static Result success() { return Result(); }
    static Result failure(QString message) { return Result(Failure{std::move(message)}); }

    bool ok() const { return !m_failure.has_value(); }
    explicit operator bool() const { return ok(); }
    QString error() const { return m_failure ? m_failure->message : QString(); }

private:
    std::optional<Failure> m_failure;
};
