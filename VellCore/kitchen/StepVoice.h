#pragma once

#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

struct Recipe;

// Reads recipe steps aloud in the language they are written in, one at a time: every new text cuts
// off the one before. Speaks through the desktop's speech service, reached at the first step
// spoken; a machine without one stays silent. Main thread.
class StepVoice : public QObject
{
    Q_OBJECT
public:
    // What speaks: the desktop's speech engine, or a test's own.
    class Engine
    {
    public:
        virtual ~Engine() = default;
        virtual void stop() = 0;
        // `voice` is a language the engine has a voice for; none speaks with its default voice.
        virtual void say(const QString &text, const std::optional<QLocale> &voice) = 0;
        virtual QList<QLocale> voices() const = 0;
    };

    explicit StepVoice(std::unique_ptr<Engine> engine = nullptr, QObject *parent = nullptr);
    ~StepVoice() override;

    void speak(const QString &text);
    void stop();

    // Speech turned on: the current step when there is one, else silence.
    void turnOn(const Recipe &recipe, int step);
    // The step changed while speech is on: a valid step is spoken; otherwise nothing changes.
    void stepChanged(const Recipe &recipe, int step);

    // The language a text is mostly written in, from its common words and letters; none when
    // nothing tells.
    static std::optional<QLocale::Language> language(const QString &text);
    // The desktop's speech engine (the speech dispatcher on Linux); its first answer can take
    // seconds.
    static std::unique_ptr<Engine> systemEngine();

private:
    Engine &engine();

    std::unique_ptr<Engine> m_engine;
};
