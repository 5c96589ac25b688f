#pragma once

#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>

struct Recipe;

// Reads recipe steps aloud in the language they are written in, one at a time: every new text cuts
// off the one before. Speaks through the desktop's speech service, reached at the first step
// spoken; a machine without one stays silent.
//
// The speech service can take seconds to start and can stop answering altogether (its sound
// output gone), and its calls wait for it: they are made on a thread of their own, never the
// caller's. What is asked while a call waits replaces what was asked before it, so only the latest
// text is spoken once the service answers again. A service that doesn't answer in time, or none
// at all, is told once in problem(). Called on the main thread.
class StepVoice : public QObject
{
    Q_OBJECT
public:
    // What speaks: the desktop's speech engine, or a test's own. Made, used and destroyed on the
    // speech thread.
    class Engine
    {
    public:
        virtual ~Engine() = default;
        virtual void stop() = 0;
        // `voice` is a language the engine has a voice for; none speaks with its default voice.
        virtual void say(const QString &text, const std::optional<QLocale> &voice) = 0;
        virtual QList<QLocale> voices() const = 0;
        // False when there is no speech service to speak with.
        virtual bool available() const { return true; }
    };

    // How long the speech service may take to answer before the user is told: its start, then
    // any later call.
    static constexpr std::chrono::milliseconds startBound{10000};
    static constexpr std::chrono::milliseconds answerBound{5000};
    // Other bounds (tests).
    void setBounds(std::chrono::milliseconds start, std::chrono::milliseconds answer);

    explicit StepVoice(std::unique_ptr<Engine> engine = nullptr, QObject *parent = nullptr);
    // Never waits: the engine is stopped and let go on the speech thread.
    ~StepVoice() override;

    void speak(const QString &text);
    void stop();

    // Speech turned on: the current step when there is one, else silence.
    void turnOn(const Recipe &recipe, int step);
    // The step changed while speech is on: a valid step is spoken; otherwise nothing changes.
    void stepChanged(const Recipe &recipe, int step);

    // A sentence for the user when the steps can't be spoken (no speech service, or one that
    // doesn't answer); empty while speech works or nothing was asked yet.
    const QString &problem() const { return m_problem; }
    // The speech service answered at least once.
    bool hasAnswered() const { return m_started; }

    // The language a text is mostly written in, from its common words and letters; none when
    // nothing tells.
    static std::optional<QLocale::Language> language(const QString &text);
    // The desktop's speech engine (the speech dispatcher on Linux); its first answer can take
    // seconds.
    static std::unique_ptr<Engine> systemEngine();

    struct Line; // what this voice shares with the speech thread

signals:
    void problemChanged();

private:
    enum class Want { stop, say };
    void hand(Want want, const QString &text);
    // `reached`: the speech service itself answered (not only a stop with nothing to silence).
    void answered(quint64 done, bool available, bool reached);
    void setProblem(const QString &problem);

    std::shared_ptr<Line> m_line;
    quint64 m_asked = 0; // commands handed over
    bool m_started = false; // the service answered once
    std::chrono::milliseconds m_startBound = startBound;
    std::chrono::milliseconds m_answerBound = answerBound;
    QTimer m_bound;
    QString m_problem;
};
