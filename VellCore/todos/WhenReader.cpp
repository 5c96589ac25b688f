/*
 * Finds the text to use for a typed to-do, turning to the language model when the quick-entry
 * grammar finds no date. consider() filters and sends a text, the reply must pass
 * keepsTypedWords() and ends in store(), and effectiveInput() builds on what was stored. Texts are
 * kept under their trimmed form, so blanks typed at the ends share one reading.
 */
#include "todos/WhenReader.h"

#include "notes/TaskMarkers.h"
#include "platform/LanguageModel.h"
#include "platform/TextCase.h"
#include "platform/TextTrim.h"

const QString WhenReader::instructions = QStringLiteral(
    "You read a to-do someone typed, in any language.\n"
    "task: the to-do itself without the words about when, copied in its original language and wording.\n"
    "when: when it's for, rewritten in short English the way a calendar app understands it, for example\n"
    "\"tomorrow at 9\", \"friday at 18:00\", \"next monday\", \"march 3 at 10:30\", \"in 2 hours\",\n"
    "\"every monday at 8\". Keep the numbers as written. Empty if the to-do doesn't say when.");

WhenReader &WhenReader::shared()
{
    static WhenReader *reader = new WhenReader;
    return *reader;
}

QString WhenReader::trimmed(const QString &text)
{
    return trimmedWhere(text, [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }).toString();
}

bool WhenReader::parserFindsDate(const QString &text)
{
    // A parse result unlike its input means schedule words were found; both sides are trimmed so
    // that blanks at the ends don't count.
    const QString t = trimmed(text);
    return trimmed(TaskMarkers::parseQuickEntry(t)) != t;
}

void WhenReader::consider(const QString &text)
{
    const QString t = trimmed(text);
    if (!LanguageModel::shared().isAvailable())
        return;
    // A single word is never sent.
    if (t.split(u' ', Qt::SkipEmptyParts).size() < 2)
        return;
    // Cut to the limit, a longer text comes out shorter.
    if (firstGraphemes(t, maxCharacters).size() < t.size())
        return;
    if (m_readings.contains(t) || m_asking.contains(t) || parserFindsDate(t))
        return;
    m_asking.insert(t);
    emit changed();
    LanguageModel::shared().respond(
        instructions, t, QStringLiteral("ModelWhen"),
        {{QStringLiteral("task"), QStringLiteral("The to-do without the words about when, in its original language")},
         {QStringLiteral("when"), QStringLiteral("When, in short English like 'tomorrow at 9', or empty")}},
        this, [this, t](std::optional<QJsonObject> answer) {
            std::optional<ReadWhen> reading;
            if (answer) {
                const QString task = trimmed(answer->value(QStringLiteral("task")).toString());
                const QString when = trimmed(answer->value(QStringLiteral("when")).toString());
                if (keepsTypedWords(task, t))
                    reading = ReadWhen{task, when};
            }
            store(t, reading);
        });
}

void WhenReader::store(const QString &text, const std::optional<ReadWhen> &answer)
{
    // Out of asking before the reading lands: no observer sees a text in both.
    m_asking.remove(text);
    // A missing or rejected answer is stored as the text with an empty phrase: consider() then
    // won't ask again, and effectiveInput() falls back to the typed text.
    m_readings.insert(text, answer.value_or(ReadWhen{text, QString()}));
    emit changed();
}

bool WhenReader::keepsTypedWords(const QString &task, const QString &typed)
{
    if (task.isEmpty())
        return false;
    const QString lowerTask = TextCase::lower(task);
    const QString lowerTyped = TextCase::lower(typed);
    QString word;
    int letters = 0;
    const auto check = [&] {
        // Words of one or two characters pass unchecked, and a match may lie inside a longer word:
        // "port" is kept by a typed "report".
        const bool kept = letters <= 2 || lowerTyped.contains(word);
        word.clear();
        letters = 0;
        return kept;
    };
    // Words are runs of letters and digits in any script; the count is of characters.
    for (qsizetype i = 0; i < lowerTask.size(); ++i) {
        const char32_t c = lowerTask[i].isHighSurrogate() && i + 1 < lowerTask.size()
            ? QChar::surrogateToUcs4(lowerTask[i], lowerTask[i + 1])
            : char32_t(lowerTask[i].unicode());
        // A character above U+FFFF takes two code units: both join the word, it counts once, and
        // the loop steps over the second.
        const qsizetype width = c > 0xFFFF ? 2 : 1;
        if (QChar::isLetterOrNumber(c)) {
            word += lowerTask.mid(i, width);
            ++letters;
        } else if (!check()) {
            return false;
        }
        i += width - 1;
    }
    // No separator follows the last word, so it is checked here.
    return check();
}

QString WhenReader::effectiveInput(const QString &text) const
{
    const QString t = trimmed(text);
    if (parserFindsDate(t))
        return t;
    const auto it = m_readings.constFind(t);
    if (it != m_readings.constEnd() && !it->when.isEmpty()) {
        // "call Anna" and "tomorrow at 9" become "call Anna tomorrow at 9", used only if the
        // grammar finds a date in it.
        const QString joined = it->task + u' ' + it->when;
        if (parserFindsDate(joined))
            return joined;
    }
    return t;
}

bool WhenReader::isModelReading(const QString &text) const
{
    return effectiveInput(text) != trimmed(text);
}
