/*
 * Carries questions and answers between devices as two JSON maps in synced settings. A change
 * loads a whole map, alters its entries, and hands the encoded result to `save`, which stamps it
 * and asks for a sync pass. Changes come in through `settingsChanged`, which raises notifications
 * for other devices' questions and then writes answers to this device's own questions into the
 * notes. The device id in `Defaults` tells the two apart, and token lists kept there stop a
 * question from ringing twice or an answer from being written twice.
 */
#include "agents/api/AgentRelay.h"

#include <QJsonDocument>
#include <QSet>
#include <QTimer>

#include "notes/MarkdownGrammar.h"
#include "notes/Note.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Platform.h"
#include "platform/TextTrim.h"
#include "postits/PostItAgentTask.h"
#include "store/NoteStore.h"

namespace {

// Holds the pointer without owning it: `setCurrent` only swaps it, so whoever installs a relay
// must clear it before that relay is destroyed.
AgentRelay *&relayCurrentRelay()
{
    static AgentRelay *relay = nullptr;
    return relay;
}

double relaySeconds(const QDateTime &at)
{
    return double(at.toMSecsSinceEpoch()) / 1000.0;
}

std::optional<QDateTime> relayDateFrom(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    // Rounded rather than cut, because a time such as 1.001 seconds may come out of the
    // multiplication slightly below 1001 and would lose a millisecond.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(value.toDouble() * 1000.0)), Qt::UTC);
}

// A missing key and a value that isn't text both give nothing, which makes the decoders refuse the
// map.
std::optional<QString> relayTextFrom(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

QString relayCompact(const QJsonObject &object)
{
    // A QJsonObject keeps its keys sorted, so equal maps give equal texts.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

std::optional<QJsonObject> relayObjectFrom(const QString &text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

// A question or answer once handled here: the id and the time it carries, to the second.
QString relayToken(const QString &id, const QDateTime &at)
{
    // Asking again about the same to-do keeps the id but changes the time, so the new question
    // counts as not yet handled. Times of 10.2 and 10.9 seconds give the same token.
    return id + u'@' + QString::number(at.toSecsSinceEpoch());
}

QSet<QString> relayTokens(const Defaults &defaults, const QString &key)
{
    const QStringList stored = defaults.stringList(key).value_or(QStringList());
    return QSet<QString>(stored.cbegin(), stored.cend());
}

void relayStoreTokens(Defaults &defaults, const QString &key, const QSet<QString> &set)
{
    QStringList list(set.cbegin(), set.cend());
    // A set has no fixed order; sorting makes equal sets store as equal lists.
    list.sort();
    defaults.setStringList(key, list.mid(0, AgentRelay::tokenLimit));
}

template<class Map>
void relayDropOld(Map &map, const QDateTime &now)
{
    const QDateTime limit = now.addSecs(-AgentRelay::keptSeconds);
    // An entry exactly `keptSeconds` old is dropped too. This runs only when a question or an
    // answer is being stored, so loading a map can still return older entries.
    map.removeIf([&limit](const auto &entry) { return !(entry.value().at > limit); });
}

std::optional<NoteTask> relayTaskWithKey(const Note &note, const QString &key)
{
    for (const NoteTask &task : note.tasks()) {
        if (task.key() == key)
            return task;
    }
    return std::nullopt;
}

} // namespace

// `defaults` and `center` are kept as references and must outlive the relay. The functions in
// `settings` and `notes` may be empty; each is tested before it is called.
AgentRelay::AgentRelay(Settings settings, Defaults &defaults, NotificationCenter &center,
                       std::function<NoteStore *()> notes, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_defaults(defaults)
    , m_center(center)
    , m_notes(notes)
{ }

AgentRelay *AgentRelay::current()
{
    return relayCurrentRelay();
}

void AgentRelay::setCurrent(AgentRelay *relay)
{
    relayCurrentRelay() = relay;
}

void AgentRelay::ask(const Note &note, const NoteTask &task, const QString &agent, const QString &question)
{
    if (AgentRelay *relay = current())
        relay->askQuestion(note, task, agent, question);
}

void AgentRelay::withdraw(const QUuid &noteID, const QString &key)
{
    if (AgentRelay *relay = current())
        relay->withdrawQuestion(noteID, key);
}

// Built from the note and the to-do alone, so `withdrawQuestion` can work it out again without a
// lookup, and a second question about the same to-do replaces the first.
QString AgentRelay::questionID(const QUuid &noteID, const QString &key)
{
    return noteID.toString(QUuid::WithoutBraces).toUpper() + u'|' + key;
}

NotificationCategory AgentRelay::notificationCategory()
{
    return {category, {{replyAction, QStringLiteral("Reply"), true}}};
}

// Made at first use and then kept, since it is compared with `askedBy` later: under a new id, this
// device would take its own open questions for another device's.
QString AgentRelay::deviceID()
{
    if (const auto stored = m_defaults.string(deviceKey); stored && !stored->isEmpty())
        return *stored;
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    m_defaults.setString(deviceKey, made);
    return made;
}

// ---- The maps ----

QString AgentRelay::encode(const Questions &questions)
{
    QJsonObject out;
    for (const Question &q : questions) {
        out.insert(q.id,
                   QJsonObject{{QStringLiteral("id"), q.id},
                               {QStringLiteral("noteID"), q.noteID.toString(QUuid::WithoutBraces).toUpper()},
                               {QStringLiteral("key"), q.key},
                               {QStringLiteral("agent"), q.agent},
                               {QStringLiteral("task"), q.task},
                               {QStringLiteral("question"), q.question},
                               {QStringLiteral("noteTitle"), q.noteTitle},
                               {QStringLiteral("at"), relaySeconds(q.at)},
                               {QStringLiteral("askedBy"), q.askedBy}});
    }
    return relayCompact(out);
}

QString AgentRelay::encode(const Answers &answers)
{
    QJsonObject out;
    for (auto it = answers.cbegin(); it != answers.cend(); ++it)
        out.insert(it.key(),
                   QJsonObject{{QStringLiteral("text"), it->text}, {QStringLiteral("at"), relaySeconds(it->at)}});
    return relayCompact(out);
}

std::optional<AgentRelay::Questions> AgentRelay::decodeQuestions(const QString &text)
{
    const auto object = relayObjectFrom(text);
    if (!object)
        return std::nullopt;
    Questions out;
    for (auto it = object->constBegin(); it != object->constEnd(); ++it) {
        // One entry that doesn't read makes the whole map unreadable.
        if (!it.value().isObject())
            return std::nullopt;
        const QJsonObject o = it.value().toObject();
        const auto id = relayTextFrom(o, "id"), noteID = relayTextFrom(o, "noteID"), key = relayTextFrom(o, "key"),
                   agent = relayTextFrom(o, "agent"), task = relayTextFrom(o, "task"),
                   question = relayTextFrom(o, "question"), noteTitle = relayTextFrom(o, "noteTitle"),
                   askedBy = relayTextFrom(o, "askedBy");
        const auto at = relayDateFrom(o.value(QLatin1String("at")));
        // Text that isn't a valid id gives a null `QUuid`, so the one null test below covers both
        // a missing and a malformed note id.
        const QUuid uuid = noteID ? QUuid::fromString(*noteID) : QUuid();
        // Every field is required, so requiring a new one here would make each map written without
        // it unreadable as a whole.
        if (!id || uuid.isNull() || !key || !agent || !task || !question || !noteTitle || !askedBy || !at)
            return std::nullopt;
        out.insert(it.key(), {*id, uuid, *key, *agent, *task, *question, *noteTitle, *at, *askedBy});
    }
    return out;
}

std::optional<AgentRelay::Answers> AgentRelay::decodeAnswers(const QString &text)
{
    const auto object = relayObjectFrom(text);
    if (!object)
        return std::nullopt;
    Answers out;
    for (auto it = object->constBegin(); it != object->constEnd(); ++it) {
        if (!it.value().isObject())
            return std::nullopt;
        const QJsonObject o = it.value().toObject();
        const auto said = relayTextFrom(o, "text");
        const auto at = relayDateFrom(o.value(QLatin1String("at")));
        if (!said || !at)
            return std::nullopt;
        out.insert(it.key(), {*said, *at});
    }
    return out;
}

// No reader, no stored value and unreadable text all come back as an empty map, so callers have no
// failure to handle.
AgentRelay::Questions AgentRelay::loadQuestions() const
{
    const auto text = m_settings.read ? m_settings.read(questionsKey) : std::nullopt;
    return text ? decodeQuestions(*text).value_or(Questions()) : Questions();
}

AgentRelay::Answers AgentRelay::loadAnswers() const
{
    const auto text = m_settings.read ? m_settings.read(answersKey) : std::nullopt;
    return text ? decodeAnswers(*text).value_or(Answers()) : Answers();
}

// The value is written before the pass is asked for, so that the pass can find it.
void AgentRelay::save(const QString &key, const QString &text)
{
    if (m_settings.write)
        m_settings.write(key, text, Clock::now());
    // Asked for even when the write failed: the pass sends whatever is waiting.
    if (m_settings.syncNow)
        m_settings.syncNow(QStringLiteral("agent relay"));
}

// ---- The asking device ----

void AgentRelay::askQuestion(const Note &note, const NoteTask &task, const QString &agent, const QString &question)
{
    // Without the sync database the question is let go; unlike `answer`, nothing tries again.
    if (!m_settings.available || !m_settings.available())
        return;
    Questions questions = loadQuestions();
    const QDateTime now = Clock::now();
    const QString id = questionID(note.id(), task.key());
    questions.insert(id, {id, note.id(), task.key(), agent, task.text(), question, note.title(), now, deviceID()});
    relayDropOld(questions, now);
    save(questionsKey, encode(questions));
}

void AgentRelay::withdrawQuestion(const QUuid &noteID, const QString &key)
{
    if (!m_settings.available || !m_settings.available())
        return;
    Questions questions = loadQuestions();
    // No such question was open, so nothing is written and no sync pass is started.
    if (questions.remove(questionID(noteID, key)) == 0)
        return;
    save(questionsKey, encode(questions));
}

// Goes through the answers and takes those to a question this device asked and hasn't applied yet.
// The answers stay in their map; `answer` clears out old ones when it stores the next.
void AgentRelay::applyAnswers()
{
    NoteStore *notes = m_notes ? m_notes() : nullptr;
    if (!notes)
        return;
    Questions questions = loadQuestions();
    const Answers answers = loadAnswers();
    QSet<QString> applied = relayTokens(m_defaults, appliedKey);
    const QString me = deviceID();
    QStringList done;
    for (auto it = answers.cbegin(); it != answers.cend(); ++it) {
        const QString t = relayToken(it.key(), it->at);
        const auto question = questions.constFind(it.key());
        if (question == questions.cend() || question->askedBy != me || applied.contains(t))
            continue;
        // Fetched afresh for each answer, because an earlier one in this loop may have added a
        // line to the same note and moved its to-dos.
        const std::optional<Note> note = notes->note(question->noteID);
        if (!note)
            continue;
        const std::optional<NoteTask> task = relayTaskWithKey(*note, question->key);
        const std::optional<QString> text = task ? note->loadText(true) : std::nullopt;
        // A note, to-do or text that can't be had now leaves the answer unmarked and its question
        // in place, so a later call tries again.
        if (!text)
            continue;
        // Line feeds become blanks to keep the answer a single bullet: a reply of "yes" and "use
        // main" on two lines is written as "yes use main".
        const QString line
            = QString(MarkdownGrammar::newBulletPrefix) + trimmedBlanks(QString(it->text).replace(u'\n', u' '));
        notes->updateText(note->id(), PostItAgentTask::insertingLines({line}, *task, *text), true);
        applied.insert(t);
        done.append(it.key());
    }
    if (done.isEmpty())
        return;
    // The tokens are stored before the questions are removed: if that second write is lost, the
    // question comes back but its answer isn't inserted again.
    relayStoreTokens(m_defaults, appliedKey, applied);
    for (const QString &id : std::as_const(done))
        questions.remove(id);
    save(questionsKey, encode(questions));
}

// ---- The other devices ----

void AgentRelay::answer(const QString &id, const QString &text, const QDateTime &deadline)
{
    if (text.trimmed().isEmpty())
        return;
    if (!m_settings.available || !m_settings.available()) {
        if (Clock::now() < deadline)
            QTimer::singleShot(retryMs, this, [this, id, text, deadline] { answer(id, text, deadline); });
        return;
    }
    Answers answers = loadAnswers();
    const QDateTime now = Clock::now();
    // Stamped when stored, not when typed, so `relayDropOld` can't remove it right away. A second
    // reply to the same question replaces the first.
    answers.insert(id, {text, now});
    relayDropOld(answers, now);
    save(answersKey, encode(answers));
    // Reached only once the reply has been handed to `save`; while it waits for the database, the
    // notification stays.
    m_center.removeDelivered({notificationID(id)});
}

void AgentRelay::respond(const NotificationResponse &response)
{
    // `showQuestions` puts the question's id under this key; a response without it belongs to some
    // other notification and is ignored.
    const QVariant id = response.request.userInfo.value(category);
    if (id.typeId() != QMetaType::QString)
        return;
    if (response.actionIdentifier == replyAction) {
        answer(id.toString(), response.userText, Clock::now().addSecs(6));
        return;
    }
    Platform::activate();
    // A server that shows no reply field leaves the window as the only place to answer.
    if (response.offeredReply)
        return;
    const Questions questions = loadQuestions();
    // The question may have been answered or withdrawn since the notification appeared; then no
    // field is asked for.
    if (const auto open = questions.constFind(id.toString()); open != questions.cend())
        emit notifier().answerWanted(this, *open);
}

AgentRelayNotifier &AgentRelay::notifier()
{
    // Made at first use and never deleted, so the window can connect to it before any relay exists
    // and whichever relay is current.
    static auto *notifier = new AgentRelayNotifier;
    return *notifier;
}

void AgentRelay::settingsChanged()
{
    showQuestions();
    applyAnswers();
}

void AgentRelay::showQuestions()
{
    const Questions questions = loadQuestions();
    QSet<QString> shown = relayTokens(m_defaults, shownKey);
    const QString me = deviceID();
    const bool optedOut = m_defaults.boolValue(optOutKey);
    for (const Question &q : questions) {
        // Skipped without being recorded as shown, so a question still open when the user opts
        // back in rings then.
        if (q.askedBy == me || optedOut)
            continue;
        const QString t = relayToken(q.id, q.at);
        if (shown.contains(t))
            continue;
        // A to-do this device already shows as blocked rings as the reminder scheduler's own.
        if (NoteStore *notes = m_notes ? m_notes() : nullptr) {
            if (const auto note = notes->note(q.noteID)) {
                const auto task = relayTaskWithKey(*note, q.key);
                // Not recorded as shown either: should the to-do stop being blocked here while the
                // question is open, the next pass raises the notification.
                if (task && task->agentState() == NoteTask::AgentState::blocked)
                    continue;
            }
        }
        NotificationRequest request;
        request.identifier = notificationID(q.id);
        request.title = q.agent + QStringLiteral(" needs you");
        // A to-do "Fix login" in the note "Sprint" reads "Fix login · Sprint", with the question
        // on the line below.
        const QString subtitle = q.noteTitle.isEmpty() ? q.task : q.task + QStringLiteral(" \u00b7 ") + q.noteTitle;
        request.body = subtitle + u'\n' + q.question;
        request.category = category;
        request.userInfo.insert(category, q.id);
        request.timeSensitive = true;
        m_center.add(request);
        shown.insert(t);
    }
    relayStoreTokens(m_defaults, shownKey, shown);
    removeStale(questions);
}

// Takes down notifications whose question has left the map, which is how one answered or withdrawn
// elsewhere disappears here.
void AgentRelay::removeStale(const Questions &questions)
{
    QStringList stale;
    for (const NotificationRequest &request : m_center.deliveredNotifications()) {
        // "agent-" is six characters, so `mid(6)` gives back the question's id. The prefix and the
        // 6 must change together with `notificationID`; notifications without the prefix are left
        // alone.
        if (request.identifier.startsWith(QLatin1String("agent-")) && !questions.contains(request.identifier.mid(6)))
            stale.append(request.identifier);
    }
    if (!stale.isEmpty())
        m_center.removeDelivered(stale);
}
