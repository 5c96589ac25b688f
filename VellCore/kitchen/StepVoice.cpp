#include "kitchen/StepVoice.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTextToSpeech>

#include "kitchen/Recipe.h"
#include "platform/TextCase.h"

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
    SpeechEngine() : m_speech(new QTextToSpeech()), m_default(m_speech->locale()) { }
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

private:
    QTextToSpeech *m_speech;
    QLocale m_default;
};

} // namespace

StepVoice::StepVoice(std::unique_ptr<Engine> engine, QObject *parent) : QObject(parent), m_engine(std::move(engine)) { }

StepVoice::Engine &StepVoice::engine()
{
    // The desktop's service takes seconds to answer its first call: it is reached only once a
    // step is to be spoken, never while cooking mode opens.
    if (!m_engine)
        m_engine = systemEngine();
    return *m_engine;
}

StepVoice::~StepVoice()
{
    stop();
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
    Engine &speech = engine();
    speech.stop();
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

void StepVoice::stop()
{
    if (m_engine)
        m_engine->stop();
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
