#include "kitchen/StepVoice.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHash>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QTextToSpeech>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <pthread.h>

#include "kitchen/Recipe.h"
#include "platform/TextCase.h"
#include "platform/Workers.h"

namespace {

struct LanguageCue
{
    QLocale::Language language;
    QSet<QString> words;
    QString letters; // letters only this language uses among those told apart here
};

const QList<LanguageCue> &languageWords()
{
    static const QList<LanguageCue> t{
        {QLocale::English,
         {"the", "and", "with", "until", "into", "for", "add", "heat", "stir", "minutes", "of", "to", "in", "bake",
          "over", "it", "then", "a"},
         QString()},
        {QLocale::German,
         {"der", "die", "das", "und", "mit", "bis", "den", "dem", "ein", "eine", "minuten", "in", "auf", "im", "zu",
          "von", "dann", "nicht", "etwas"},
         QStringLiteral("äöüß")},
        {QLocale::Spanish,
         {"el", "la", "los", "las", "y", "con", "hasta", "de", "del", "en", "un", "una", "minutos", "por", "que",
          "añadir", "luego", "al"},
         QStringLiteral("ñ¿¡")},
        {QLocale::Italian,
         {"il", "lo", "la", "gli", "le", "e", "con", "fino", "di", "del", "della", "in", "un", "una", "minuti", "per",
          "che", "poi", "aggiungere"},
         QString()},
        {QLocale::French,
         {"le", "la", "les", "et", "avec", "jusqu", "de", "du", "des", "dans", "un", "une", "minutes", "pour", "que",
          "puis", "au", "ajouter"},
         QStringLiteral("çœ")},
    };
    return t;
}

class SpeechEngine : public StepVoice::Engine
{
public:
    SpeechEngine() : m_speech(new QTextToSpeech())
    {
        // An engine that couldn't reach the service tries again at every call, and each try can
        // wait as long as the first: it is asked nothing more.
        if (available())
            m_default = m_speech->locale();
    }
    ~SpeechEngine() override { delete m_speech; }

    void stop() override { m_speech->stop(QTextToSpeech::BoundaryHint::Immediate); }
    void say(const QString &text, const std::optional<QLocale> &voice) override
    {
        const QLocale wanted = voice.value_or(m_default);
        if (m_speech->locale() != wanted)
            m_speech->setLocale(wanted);
        m_speech->say(text);
    }
    QList<QLocale> voices() const override { return m_speech->availableLocales(); }
    bool available() const override { return m_speech->state() != QTextToSpeech::Error; }

private:
    QTextToSpeech *m_speech;
    QLocale m_default;
};

// The one thread that speaks with the speech service, made at the first need. Its calls wait for
// the service, which may never answer: nothing waits for them, and at quit the owner of
// background work gives up on a thread still held there.
class SpeechThread
{
public:
    static SpeechThread &shared()
    {
        // Never destroyed: a thread held by the service may outlive every static.
        static auto *thread = new SpeechThread;
        return *thread;
    }

    // Runs `work` on the thread, from its event loop, after what is queued there. False when there
    // is no thread (the application is quitting).
    bool post(std::function<void()> work)
    {
        std::unique_lock locker(m_lock);
        if (!m_spawned) {
            m_spawned = true;
            const bool started = Workers::shared().spawn(
                QStringLiteral("speech"),
                [this] {
                    // A speech service that goes away while we write to its socket must not end the
                    // application: on this thread (and the service library's threads it makes) a
                    // write to a closed socket fails with EPIPE instead of raising SIGPIPE.
                    sigset_t pipe;
                    sigemptyset(&pipe);
                    sigaddset(&pipe, SIGPIPE);
                    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
                    QEventLoop loop;
                    QObject host;
                    {
                        std::lock_guard ready(m_lock);
                        m_loop = &loop;
                        m_host = &host;
                        m_ready.notify_all();
                    }
                    loop.exec();
                    std::lock_guard ended(m_lock);
                    m_loop = nullptr;
                    m_host = nullptr;
                },
                [this] {
                    std::lock_guard stop(m_lock);
                    if (m_loop)
                        QMetaObject::invokeMethod(m_loop, &QEventLoop::quit, Qt::QueuedConnection);
                });
            if (started)
                m_ready.wait_for(locker, std::chrono::seconds(5), [this] { return m_host != nullptr; });
        }
        if (!m_host)
            return false;
        // Posted under the lock: the host can't go before its work is queued, and work queued for
        // a host that goes is dropped with it.
        Workers::post(m_host, std::move(work));
        return true;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_ready;
    bool m_spawned = false;
    QEventLoop *m_loop = nullptr; // while the thread's loop runs
    QObject *m_host = nullptr; // lives on the thread while its loop runs
};

} // namespace

// What a voice and the speech thread share. The voice asks (under the lock); the thread takes the
// latest ask and carries it out with the engine, which only the thread touches once it is made.
struct StepVoice::Line
{
    std::mutex lock;
    std::optional<Want> want; // the latest ask not yet carried out
    QString text;
    quint64 asked = 0; // the number of the latest ask
    bool closing = false; // the voice is gone: stop, and let the engine go
    std::unique_ptr<Engine> engine;
    bool finished = false; // closed and let go; the speech thread's alone
    // Read and written on the main thread only.
    QPointer<StepVoice> owner;

    // On the speech thread: carries out the latest ask, and any that came while it ran.
    static void serve(const std::shared_ptr<Line> &line);
};

void StepVoice::Line::serve(const std::shared_ptr<Line> &line)
{
    for (;;) {
        std::optional<Want> want;
        QString text;
        quint64 asked = 0;
        bool closing = false;
        {
            std::lock_guard locker(line->lock);
            want = std::exchange(line->want, std::nullopt);
            text = line->text;
            asked = line->asked;
            closing = line->closing;
        }
        if ((!want && !closing) || line->finished)
            return; // an earlier turn carried it out already
        // The desktop's service takes seconds to answer its first call: it is reached only once
        // something is to be spoken, never while cooking mode opens, and never to silence what
        // was never said.
        if (!line->engine && want != Want::say) {
            line->finished = closing;
            if (!closing)
                Workers::post(QCoreApplication::instance(), [line, asked] {
                    if (StepVoice *voice = line->owner)
                        voice->answered(asked, true, false);
                });
            continue;
        }
        if (!line->engine)
            line->engine = systemEngine();
        Engine &speech = *line->engine;
        const bool available = speech.available();
        if (available && want) {
            speech.stop();
            if (*want == Want::say) {
                std::optional<QLocale> voice;
                if (const std::optional<QLocale::Language> lang = language(text)) {
                    for (const QLocale &l : speech.voices()) {
                        if (l.language() == *lang) {
                            voice = l;
                            break;
                        }
                    }
                }
                speech.say(text, voice);
            }
        }
        if (closing) {
            line->engine.reset();
            line->finished = true;
            return;
        }
        Workers::post(QCoreApplication::instance(), [line, asked, available] {
            if (StepVoice *voice = line->owner)
                voice->answered(asked, available, true);
        });
    }
}

StepVoice::StepVoice(std::unique_ptr<Engine> engine, QObject *parent)
    : QObject(parent)
    , m_line(std::make_shared<Line>())
{
    m_line->engine = std::move(engine);
    m_line->owner = this;
    m_bound.setSingleShot(true);
    connect(&m_bound, &QTimer::timeout, this, [this] {
        setProblem(QStringLiteral("The speech service isn\u2019t answering, so the steps aren\u2019t read aloud."));
    });
}

StepVoice::~StepVoice()
{
    {
        std::lock_guard locker(m_line->lock);
        m_line->closing = true;
        m_line->want = Want::stop;
    }
    const std::shared_ptr<Line> line = m_line;
    SpeechThread::shared().post([line] { Line::serve(line); });
}

std::unique_ptr<StepVoice::Engine> StepVoice::systemEngine()
{
    return std::make_unique<SpeechEngine>();
}

std::optional<QLocale::Language> StepVoice::language(const QString &text)
{
    const QString lower = TextCase::lower(text);
    static const QRegularExpression wordPattern(QStringLiteral("[\\p{L}]+"));
    QHash<QLocale::Language, int> score;
    for (auto it = wordPattern.globalMatch(lower); it.hasNext();) {
        const QString word = it.next().captured();
        for (const LanguageCue &w : languageWords())
            if (w.words.contains(word))
                score[w.language] += 2;
    }
    for (const LanguageCue &w : languageWords())
        for (const QChar c : w.letters)
            if (lower.contains(c))
                score[w.language] += 3;
    std::optional<QLocale::Language> best;
    int top = 0;
    bool tie = false;
    for (const LanguageCue &w : languageWords()) {
        const int s = score.value(w.language);
        if (s > top) {
            top = s;
            best = w.language;
            tie = false;
        } else if (s == top && s > 0) {
            tie = true;
        }
    }
    if (tie)
        return std::nullopt;
    return best;
}

void StepVoice::speak(const QString &text)
{
    hand(Want::say, text);
}

void StepVoice::stop()
{
    hand(Want::stop, QString());
}

void StepVoice::hand(Want want, const QString &text)
{
    {
        std::lock_guard locker(m_line->lock);
        m_line->want = want;
        m_line->text = text;
        m_line->asked = ++m_asked;
    }
    const std::shared_ptr<Line> line = m_line;
    if (!SpeechThread::shared().post([line] { Line::serve(line); }))
        return;
    if (!m_bound.isActive())
        m_bound.start(m_started ? m_answerBound : m_startBound);
}

void StepVoice::setBounds(std::chrono::milliseconds start, std::chrono::milliseconds answer)
{
    m_startBound = start;
    m_answerBound = answer;
}

void StepVoice::answered(quint64 done, bool available, bool reached)
{
    m_started = m_started || reached;
    if (!available) {
        m_bound.stop();
        setProblem(QStringLiteral("No speech service is running, so the steps can\u2019t be read aloud."));
        return;
    }
    if (done < m_asked)
        return; // a later ask still waits, and its bound runs
    m_bound.stop();
    setProblem(QString());
}

void StepVoice::setProblem(const QString &problem)
{
    if (problem == m_problem)
        return;
    m_problem = problem;
    emit problemChanged();
}

void StepVoice::turnOn(const Recipe &recipe, int step)
{
    if (step >= 0 && step < recipe.steps.size())
        speak(recipe.steps.at(step).text);
    else
        stop();
}

void StepVoice::stepChanged(const Recipe &recipe, int step)
{
    if (step >= 0 && step < recipe.steps.size())
        speak(recipe.steps.at(step).text);
}
