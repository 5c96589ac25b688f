#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

// The on-device language model. This desktop has none of its own: by default the model is
// unavailable and every caller falls back to its own reading. A user who runs a model server on
// this computer names its address in the setting "languageModelServer" ("http://127.0.0.1:8080");
// requests then go to its OpenAI-compatible chat completions endpoint, through the one fetcher,
// which reaches this computer only, so nothing leaves the machine. Main thread only.
class LanguageModel : public QObject
{
    Q_OBJECT
public:
    static inline const QString serverKey = QStringLiteral("languageModelServer");
    static constexpr int availabilityLifetimeSecs = 60;
    static constexpr int probeTimeoutMs = 3000;
    static constexpr int answerTimeoutMs = 60000;

    // One property of the structured answer, with the description the model is given; a text
    // unless another JSON type ("boolean") is named.
    struct Field
    {
        QString name;
        QString description;
        QString type = QStringLiteral("string");
    };
    using Answer = std::function<void(std::optional<QJsonObject>)>;

    static LanguageModel &shared();

    // The server named by the setting, when it is an http(s) address on this computer.
    static std::optional<QUrl> server();
    static bool isLoopback(const QUrl &url);

    // Answers from a check younger than a minute; otherwise starts one and meanwhile answers the
    // last result (no before the first check has answered).
    bool isAvailable();
    // Asks for an object with the given fields; `done` gets it, or nothing when the server
    // failed, refused, answered something else or gave no answer within `timeoutMs`. Called
    // later, on the main thread, unless `context` is gone.
    void respond(const QString &instructions, const QString &prompt, const QString &schemaName,
                 const QList<Field> &fields, QObject *context, Answer done, int timeoutMs = answerTimeoutMs);

    using TextAnswer = std::function<void(const std::optional<QString> &)>;
    // One plain text request: `done` gets the answer's text, or nothing when the server failed,
    // refused or gave no answer within `timeoutMs`. Called later, on the main thread, unless
    // `context` is gone.
    void ask(const QString &instructions, const QString &prompt, int timeoutMs, QObject *context, TextAnswer done);

    // Forgets the last check, so the next question starts a new one (after a change of setting).
    void resetAvailability();

signals:
    void availabilityChanged(bool available);

private:
    LanguageModel();
    void probe(const QUrl &server);

    std::optional<bool> m_available;
    QDateTime m_checkedAt;
    QString m_modelName;
    bool m_probing = false;
};
