#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <utility>

// The timing log's core half: one sink, set at launch when timing is on, and a helper that times
// a piece of work. With no sink nothing is measured or formatted.
class CorePerf
{
public:
    using Sink = std::function<void(const QString &line)>;

    static Sink &log()
    {
        static Sink sink;
        return sink;
    }
    static void setLog(Sink sink) { log() = std::move(sink); }

    // "  label: 1.2 ms"
    static QString line(const QString &label, double milliseconds)
    {
        return QStringLiteral("  ") + label + QStringLiteral(": ") + QString::number(milliseconds, 'f', 1)
            + QStringLiteral(" ms");
    }

    template<class Work>
    static decltype(auto) measure(const QString &label, Work &&work)
    {
        const Sink sink = log();
        if (!sink)
            return std::forward<Work>(work)();
        struct Timer
        {
            const QString &label;
            const Sink &sink;
            std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
            ~Timer()
            {
                const std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - start;
                sink(line(label, ms.count()));
            }
        } timer{label, sink};
        return std::forward<Work>(work)();
    }
};
