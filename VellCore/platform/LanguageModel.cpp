/*
 * Talks to a chat model server on the user's own computer and reports whether one answers. The
 * setting is read afresh for each request and ignored unless it names a loopback address;
 * endpoint() and modelOptions() then shape the request, and modelAnswer() reduces the outcome to a
 * body or nothing. isAvailable() doesn't wait: it returns the last known result and starts a probe
 * when that has aged. The probe also learns the model name that respond() and ask() send. The
 * state is touched without a lock, so calls belong on the main thread.
 */
#include "platform/LanguageModel.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>

#include "platform/Defaults.h"
#include "platform/WebFetch.h"

namespace {

// Trailing slashes go first, so that the version test sees the real end: for "/models", the server
// paths "", "/v1" and "/v1/" all give "/v1/models", and "/api" gives "/api/v1/models". `path` must
// bring its own leading slash.
QUrl endpoint(const QUrl &server, const QString &path)
{
    QUrl url = server;
    QString base = url.path();
    while (base.endsWith(u'/'))
        base.chop(1);
    // Servers are named with or without their API version.
    if (!base.endsWith(QLatin1String("/v1")))
        base += QStringLiteral("/v1");
    url.setPath(base + path);
    return url;
}

// The server is the user's own, on this computer: it is reached there and nowhere else, and a
// redirect can't lead off it.
WebFetch::Options modelOptions(int timeoutMs, const QByteArray &body = QByteArray())
{
    WebFetch::Options o;
    o.timeout = std::chrono::milliseconds(timeoutMs);
    o.origin = WebFetch::Origin::thisComputer();
    o.needsSuccess = true;
    o.body = body;
    // A null body means none was given, as in the probe; an empty but non-null one would still get
    // the content type.
    if (!body.isNull())
        o.contentType = "application/json";
    return o;
}

// The answer's body, when the server answered 200.
std::optional<QByteArray> modelAnswer(const WebFetch::Outcome &outcome)
{
    const auto *page = std::get_if<WebFetch::Page>(&outcome);
    if (!page || page->status != 200)
        return std::nullopt;
    return page->body;
}

} // namespace

LanguageModel &LanguageModel::shared()
{
    // Never deleted, so no destructor runs at exit while other statics are going away.
    static LanguageModel *model = new LanguageModel;
    return *model;
}

LanguageModel::LanguageModel()
{
    connect(&Defaults::standard(), &Defaults::changed, this, [this](const QString &key) {
        if (key == serverKey)
            resetAvailability();
    });
}

bool LanguageModel::isLoopback(const QUrl &url)
{
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return false;
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // QHostAddress only parses literal addresses and looks no name up. A host name other than
    // localhost therefore gives a null address and is refused, even if it would resolve to this
    // computer.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

std::optional<QUrl> LanguageModel::server()
{
    const QString text = Defaults::standard().stringValue(serverKey).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const QUrl url(text);
    if (!isLoopback(url))
        return std::nullopt;
    return url;
}

void LanguageModel::resetAvailability()
{
    // The invalid time is what makes the next isAvailable() treat the result as stale.
    m_checkedAt = QDateTime();
    m_available.reset();
    m_modelName.clear();
}

bool LanguageModel::isAvailable()
{
    const std::optional<QUrl> url = server();
    if (!url) {
        m_available = false;
        return false;
    }
    // A result 59 seconds old still counts, one 60 seconds old doesn't. A failed probe stamps the
    // time too, so a server that is down isn't asked again on every call, and m_probing keeps
    // calls made during a probe from starting a second one.
    const bool fresh
        = m_checkedAt.isValid() && m_checkedAt.secsTo(QDateTime::currentDateTimeUtc()) < availabilityLifetimeSecs;
    if (!fresh && !m_probing)
        probe(*url);
    return m_available.value_or(false);
}

void LanguageModel::probe(const QUrl &server)
{
    m_probing = true;
    WebFetch::get(endpoint(server, QStringLiteral("/models")), modelOptions(probeTimeoutMs), this,
                  [this](const WebFetch::Outcome &outcome) {
                      m_probing = false;
                      const std::optional<QByteArray> body = modelAnswer(outcome);
                      const bool ok = body.has_value();
                      if (ok) {
                          // The first model the server lists answers; servers that ignore the name
                          // accept it too.
                          const QJsonArray models = QJsonDocument::fromJson(*body).object().value("data").toArray();
                          // A list that is missing, empty or malformed leaves the name empty. The
                          // server still counts as available, and requests then go out without
                          // "model".
                          m_modelName = models.isEmpty() ? QString() : models.first().toObject().value("id").toString();
                      }
                      // An unset m_available differs from false as well as from true, so the first
                      // result after a reset is signalled even when it is a failure. The members
                      // are set before the signal, so a slot that calls isAvailable() gets the new
                      // result.
                      const bool changed = m_available != ok;
                      m_available = ok;
                      m_checkedAt = QDateTime::currentDateTimeUtc();
                      if (changed)
                          emit availabilityChanged(ok);
                  });
}

void LanguageModel::respond(const QString &instructions, const QString &prompt, const QString &schemaName,
                            const QList<Field> &fields, QObject *context, Answer done, int timeoutMs)
{
    QPointer<QObject> guard(context);
    const auto finish = [guard, done](std::optional<QJsonObject> answer) {
        if (guard)
            done(std::move(answer));
    };
    const std::optional<QUrl> url = server();
    if (!url) {
        // Queued, so that `done` doesn't run before respond() has returned, just as with a real
        // request.
        QMetaObject::invokeMethod(
            this, [finish] { finish(std::nullopt); }, Qt::QueuedConnection);
        return;
    }

    QJsonObject properties;
    QJsonArray required;
    for (const Field &f : fields) {
        properties.insert(f.name, QJsonObject{{"type", f.type}, {"description", f.description}});
        required.append(f.name);
    }
    const QJsonObject schema{
        {"type", "object"}, {"properties", properties}, {"required", required}, {"additionalProperties", false}};
    // The schema goes into the prompt as well as the response format: not every server honours
    // the format.
    const QString schemaText = QStringLiteral("Answer with one JSON object of this schema: ")
        + QString::fromUtf8(QJsonDocument(schema).toJson(QJsonDocument::Compact));
    QJsonObject body{
        {"messages",
         QJsonArray{QJsonObject{{"role", "system"}, {"content", instructions}},
                    QJsonObject{{"role", "system"}, {"content", schemaText}},
                    QJsonObject{{"role", "user"}, {"content", prompt}}}},
        {"response_format",
         QJsonObject{{"type", "json_schema"},
                     {"json_schema", QJsonObject{{"name", schemaName}, {"schema", schema}, {"strict", true}}}}},
    };
    if (!m_modelName.isEmpty())
        body.insert("model", m_modelName);

    WebFetch::get(endpoint(*url, QStringLiteral("/chat/completions")),
                  modelOptions(timeoutMs, QJsonDocument(body).toJson(QJsonDocument::Compact)), this,
                  [fields, finish](const WebFetch::Outcome &outcome) {
                      const std::optional<QByteArray> reply = modelAnswer(outcome);
                      if (!reply) {
                          finish(std::nullopt);
                          return;
                      }
                      const QJsonArray choices = QJsonDocument::fromJson(*reply).object().value("choices").toArray();
                      const QString content = choices.isEmpty()
                          ? QString()
                          : choices.first().toObject().value("message").toObject().value("content").toString();
                      // The model's message is itself JSON text and needs a second parse. Text
                      // that isn't a JSON object gives an empty one, which the check below turns
                      // away at its first field.
                      const QJsonObject answer = QJsonDocument::fromJson(content.toUtf8()).object();
                      for (const Field &f : fields) {
                          const QJsonValue value = answer.value(f.name);
                          // A missing field reads as undefined, neither boolean nor string, so a
                          // partial answer is dropped whole. A quoted "true" fails a boolean
                          // field; a type other than "boolean" is checked as text.
                          if (f.type == QLatin1String("boolean") ? !value.isBool() : !value.isString()) {
                              finish(std::nullopt);
                              return;
                          }
                      }
                      finish(answer);
                  });
}

void LanguageModel::ask(const QString &instructions, const QString &prompt, int timeoutMs, QObject *context,
                        TextAnswer done)
{
    QPointer<QObject> guard(context);
    const auto finish = [guard, done](const std::optional<QString> &answer) {
        if (guard)
            done(answer);
    };
    static const std::optional<QString> none;
    const std::optional<QUrl> url = server();
    if (!url) {
        QMetaObject::invokeMethod(
            this, [finish] { finish(none); }, Qt::QueuedConnection);
        return;
    }
    QJsonObject body{{"messages",
                      QJsonArray{QJsonObject{{"role", "system"}, {"content", instructions}},
                                 QJsonObject{{"role", "user"}, {"content", prompt}}}}};
    if (!m_modelName.isEmpty())
        body.insert("model", m_modelName);
    WebFetch::get(endpoint(*url, QStringLiteral("/chat/completions")),
                  modelOptions(timeoutMs, QJsonDocument(body).toJson(QJsonDocument::Compact)), this,
                  [finish](const WebFetch::Outcome &outcome) {
                      const std::optional<QByteArray> reply = modelAnswer(outcome);
                      if (!reply) {
                          finish(none);
                          return;
                      }
                      const QJsonArray choices = QJsonDocument::fromJson(*reply).object().value("choices").toArray();
                      const QJsonValue content = choices.isEmpty()
                          ? QJsonValue()
                          : choices.first().toObject().value("message").toObject().value("content");
                      // An empty string still counts as an answer; content that is missing or
                      // isn't text gives nothing.
                      finish(content.isString() ? std::optional<QString>(content.toString()) : none);
                  });
}
