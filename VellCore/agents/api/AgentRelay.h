#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

#include "platform/NotificationCenter.h"

class Defaults;
class Note;
class NoteStore;
class NoteTask;

// Agents' questions reach the user's other devices and the answers come back. An agent that
// blocks a to-do leaves a question in the synced setting "agent.questions"; every other device
// shows it as a notification with a reply field; a reply goes into "agent.answers"; the device
// that asked writes the answer under the to-do, once, and drops the question. The two maps are
// read and written whole, as synced settings; sync carries them. Main thread.
class AgentRelayNotifier;

class AgentRelay : public QObject
{
    Q_OBJECT
public:
    static inline const QString questionsKey = QStringLiteral("agent.questions");
    static inline const QString answersKey = QStringLiteral("agent.answers");
    static inline const QString category = QStringLiteral("agentQuestion");
    static inline const QString replyAction = QStringLiteral("reply");
    static inline const QString deviceKey = QStringLiteral("agentRelayDevice");
    static inline const QString appliedKey = QStringLiteral("agentAnswersApplied");
    static inline const QString shownKey = QStringLiteral("agentQuestionsShown");
    static inline const QString optOutKey = QStringLiteral("agentQuestionSubscription");
    static constexpr qint64 keptSeconds = 86'400;
    static constexpr int tokenLimit = 200;
    static constexpr int retryMs = 250;

    struct Question
    {
        QString id;
        QUuid noteID;
        QString key;
        QString agent;
        QString task;
        QString question;
        QString noteTitle;
        QDateTime at;
        QString askedBy;
        friend bool operator==(const Question &, const Question &) = default;
    };
    struct Answer
    {
        QString text;
        QDateTime at;
        friend bool operator==(const Answer &, const Answer &) = default;
    };
    using Questions = QMap<QString, Question>;
    using Answers = QMap<QString, Answer>;

    // What the relay needs of sync: the synced settings the maps travel in.
    struct Settings
    {
        // Whether the sync database opens (it is retried at each call).
        std::function<bool()> available;
        std::function<std::optional<QString>(const QString &key)> read;
        // Marks the row for upload; a failed write is dropped.
        std::function<void(const QString &key, const QString &value, const QDateTime &at)> write;
        std::function<void(const QString &reason)> syncNow;
    };

    // `notes`: the open library the answers are written into (none: this device only answers).
    AgentRelay(Settings settings, Defaults &defaults, NotificationCenter &center, std::function<NoteStore *()> notes,
               QObject *parent = nullptr);

    // The relay the agent API and the notifications reach; none until sync installs one.
    static AgentRelay *current();
    static void setCurrent(AgentRelay *relay);
    // On the current relay; nothing without one.
    static void ask(const Note &note, const NoteTask &task, const QString &agent, const QString &question);
    static void withdraw(const QUuid &noteID, const QString &key);

    static QString questionID(const QUuid &noteID, const QString &key);
    // The question's notification; the reminder scheduler registers the same buttons.
    static NotificationCategory notificationCategory();
    static QString notificationID(const QString &questionID) { return QStringLiteral("agent-") + questionID; }

    void askQuestion(const Note &note, const NoteTask &task, const QString &agent, const QString &question);
    void withdrawQuestion(const QUuid &noteID, const QString &key);
    // Stores a reply; while the sync database won't open, tries again until the deadline.
    void answer(const QString &questionID, const QString &text, const QDateTime &deadline);
    // A response to a question's notification: a reply is an answer, a click brings the
    // application forward; where the notification had no reply field and the question is still
    // open, the window is asked for one (AgentRelayNotifier::answerWanted).
    void respond(const NotificationResponse &response);

    // After every change of either map: notifications first, then answers.
    void settingsChanged();
    void showQuestions();
    void applyAnswers();

    QString deviceID();
    Questions loadQuestions() const;
    Answers loadAnswers() const;

    static QString encode(const Questions &questions);
    static QString encode(const Answers &answers);
    static std::optional<Questions> decodeQuestions(const QString &text);
    static std::optional<Answers> decodeAnswers(const QString &text);

    // What the window is asked to do for the relays.
    static AgentRelayNotifier &notifier();

private:
    void save(const QString &key, const QString &text);
    void removeStale(const Questions &questions);

    Settings m_settings;
    Defaults &m_defaults;
    NotificationCenter &m_center;
    std::function<NoteStore *()> m_notes;
};

class AgentRelayNotifier : public QObject
{
    Q_OBJECT
signals:
    // A field to type the answer to this open question in, for the relay that got the click.
    void answerWanted(AgentRelay *relay, const AgentRelay::Question &question);
};
