// The reader of typed to-dos against a model server of our own on 127.0.0.1, spoken to as an
// OpenAI-compatible chat completions server.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/LanguageModel.h"
#include "todos/WhenReader.h"

namespace {

// Answers each chat request from a table keyed by the user's text; anything else fails.
struct ModelServer
{
    QTcpServer server;
    // Keyed by the exact text of the last message in a request, so a test fills this in before the
    // reader sends that text.
    QHash<QString, QJsonObject> answers;
    // Requests are recorded before their answer is looked up, so those that end in a 500 count
    // here too.
    QList<QJsonObject> requests;
    int probes = 0;

    ModelServer()
    {
        // Without a port argument the system picks a free one, which url() later reads back from
        // the server.
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            // One newConnection signal may stand for several waiting connections, so the loop runs
            // until none is pending.
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                // Each connection collects its bytes in its own buffer. The lambda holds the
                // shared pointer, so the buffer outlives this loop and goes away with the socket's
                // connection.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    // TCP may deliver a request in pieces. Until the blank line that ends the
                    // headers has arrived, the handler returns and waits for the next readyRead.
                    const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
                    if (headerEnd < 0)
                        return;
                    // Header names are case-insensitive, so the head is lowered before the search.
                    // This lowers the request line as well, which is why respond() compares with
                    // "get" and "post".
                    const QByteArray head = buffer->left(headerEnd).toLower();
                    qsizetype length = 0;
                    // 15 is the length of "content-length:". A request without that header, such
                    // as the GET for the model list, keeps a length of 0 and is answered as soon
                    // as its headers are complete.
                    if (const qsizetype at = head.indexOf("content-length:"); at >= 0)
                        length = head.mid(at + 15, head.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
                    // The 4 is the blank line itself: with 100 bytes of headers and a body of 50,
                    // nothing is answered before 154 bytes are in.
                    if (buffer->size() < headerEnd + 4 + length)
                        return;
                    respond(socket, head, buffer->mid(headerEnd + 4, length));
                });
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }

    void respond(QTcpSocket *socket, const QByteArray &head, const QByteArray &body)
    {
        int status = 200;
        QJsonObject reply;
        // This reply makes the model available to the reader. Its id "tiny" is the name the chat
        // request must carry later.
        if (head.startsWith("get /v1/models")) {
            ++probes;
            reply = QJsonObject{{"data", QJsonArray{QJsonObject{{"id", "tiny"}}}}};
        } else if (head.startsWith("post /v1/chat/completions")) {
            const QJsonObject request = QJsonDocument::fromJson(body).object();
            requests << request;
            // The user's text is the last message; the first one holds the reader's instructions.
            const QString prompt = request.value("messages").toArray().last().toObject().value("content").toString();
            if (!answers.contains(prompt)) {
                // The reply stays an empty object, so the client gets a 500 with the body {}.
                status = 500;
            } else {
                // The answer travels as JSON text inside a JSON string, so the client has to parse
                // twice: first the reply, then its content.
                const QString content = QString::fromUtf8(QJsonDocument(answers.value(prompt)).toJson());
                reply = QJsonObject{
                    {"choices",
                     QJsonArray{QJsonObject{{"message", QJsonObject{{"role", "assistant"}, {"content", content}}}}}}};
            }
        } else {
            status = 404;
        }
        const QByteArray out = QJsonDocument(reply).toJson(QJsonDocument::Compact);
        socket->write("HTTP/1.1 " + QByteArray::number(status)
                      + " X\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(out.size())
                      + "\r\nConnection: close\r\n\r\n" + out);
        // Bytes still waiting to be written are sent before the socket closes, so the reply isn't
        // cut short.
        socket->disconnectFromHost();
    }
};

QJsonObject said(const QString &task, const QString &when)
{
    return QJsonObject{{"task", task}, {"when", when}};
}

} // namespace

TEST(WhenReader, WithoutAModelTheParserAloneReads)
{
    if (VellTest::rerunAlone())
        return;
    WhenReader &reader = WhenReader::shared();
    EXPECT_FALSE(LanguageModel::shared().isAvailable());
    // With no model the text is neither marked as being asked nor recorded as read.
    reader.consider("call the bank first thing");
    EXPECT_TRUE(reader.asking().isEmpty());
    EXPECT_TRUE(reader.readings().isEmpty());
    // Even without a reading the input comes back trimmed of spaces and tabs.
    EXPECT_EQ(reader.effectiveInput("  call the bank first thing\t"), "call the bank first thing");
    EXPECT_TRUE(WhenReader::parserFindsDate("call the bank tomorrow at 9"));
    EXPECT_FALSE(WhenReader::parserFindsDate("call the bank"));

    // Only an address on this computer is ever used.
    for (const char *address : {"http://10.0.0.7:8080", "http://example.com", "ftp://127.0.0.1", "127.0.0.1:8080"}) {
        SCOPED_TRACE(address);
        // The setting takes effect at the next call to server(), so one process can go through all
        // the addresses.
        Defaults::standard().setString(LanguageModel::serverKey, address);
        EXPECT_FALSE(LanguageModel::server());
        EXPECT_FALSE(LanguageModel::shared().isAvailable());
    }
    for (const char *address : {"http://127.0.0.1:8080", "http://localhost:1234/v1", "http://[::1]:80"}) {
        // Nothing needs to listen at these addresses: the check is that server() accepts them, not
        // that a model answers.
        SCOPED_TRACE(address);
        Defaults::standard().setString(LanguageModel::serverKey, address);
        EXPECT_TRUE(LanguageModel::server());
    }
    Defaults::standard().remove(LanguageModel::serverKey);
}

TEST(WhenReader, AsksALocalModelServerOncePerText)
{
    if (VellTest::rerunAlone())
        return;
    ModelServer model;
    ASSERT_TRUE(model.server.isListening());
    model.answers.insert("call the bank tmrw morning nine", said("call the bank", "tomorrow at 9"));
    model.answers.insert("rappeler la banque demain matin", said("call the bank", "tomorrow morning"));
    model.answers.insert("fix it whenever", said("fix it", "whenever"));
    model.answers.insert("go to the vet", said("go to the vet", ""));
    WhenReader &reader = WhenReader::shared();
    Defaults::standard().setString(LanguageModel::serverKey, model.url());

    // Before the availability check has answered nothing is sent and nothing recorded.
    reader.consider("call the bank tmrw morning nine");
    EXPECT_TRUE(reader.asking().isEmpty());
    // The answer to the availability check arrives later, so the test has to wait for it before a
    // text can be sent.
    ASSERT_TRUE(VellTest::waitFor([] { return LanguageModel::shared().isAvailable(); }));

    // Texts are trimmed before they are used as keys, so this and the next call mean the same
    // entry.
    reader.consider("  call the bank tmrw morning nine\t");
    EXPECT_TRUE(reader.asking().contains("call the bank tmrw morning nine"));
    reader.consider("call the bank tmrw morning nine"); // under way: not asked twice
    ASSERT_TRUE(VellTest::waitFor([&] { return reader.readings().contains("call the bank tmrw morning nine"); }));
    EXPECT_TRUE(reader.asking().isEmpty());
    // The model's task and phrase are joined into one line that the parser can read.
    EXPECT_EQ(reader.effectiveInput("call the bank tmrw morning nine"), "call the bank tomorrow at 9");
    EXPECT_TRUE(reader.isModelReading("call the bank tmrw morning nine "));
    // One request in all shows that neither the early call nor the repeated one was sent. It must
    // hold before first() is used on the list.
    ASSERT_EQ(model.requests.size(), 1);
    const QJsonObject request = model.requests.first();
    EXPECT_EQ(request.value("model").toString(), "tiny");
    EXPECT_EQ(request.value("messages").toArray().first().toObject().value("content").toString(),
              WhenReader::instructions);
    // Pins the length of the instructions, so any edit that changes it has to be repeated here.
    EXPECT_EQ(WhenReader::instructions.size(), 417);
    const QJsonObject properties = request.value("response_format")
                                       .toObject()
                                       .value("json_schema")
                                       .toObject()
                                       .value("schema")
                                       .toObject()
                                       .value("properties")
                                       .toObject();
    EXPECT_EQ(properties.value("when").toObject().value("description").toString(),
              "When, in short English like 'tomorrow at 9', or empty");

    // Read once per process, whatever the outcome.
    reader.consider("call the bank tmrw morning nine");
    EXPECT_EQ(model.requests.size(), 1);

    // Not sent: one word, a text the parser reads, more than 300 characters.
    reader.consider("bank");
    reader.consider("call the bank tomorrow at 9");
    reader.consider(QString("ab ").repeated(100) + "c");
    EXPECT_TRUE(reader.asking().isEmpty());
    // Exactly 300 characters of several words is sent.
    const QString longest = QString("ab ").repeated(99) + "abc";
    // 99 times 3 characters plus 3 makes 300, while the text refused above has 100 times 3 plus 1,
    // or 301.
    ASSERT_EQ(longest.size(), 300);
    reader.consider(longest);
    EXPECT_TRUE(reader.asking().contains(longest));
    // The limit counts what the user sees: an accent written as its own mark adds no character.
    const QString accented = QString::fromUtf8("a\u0301b ").repeated(99) + "abc";
    // Each group is four UTF-16 units but three visible characters, so size() is 399 while the
    // user sees 300.
    ASSERT_GT(accented.size(), 300);
    reader.consider(accented);
    EXPECT_TRUE(reader.asking().contains(accented));

    // A translation, an unreadable phrase, an empty phrase and a failed request all leave the text.
    for (const QString &t :
         QStringList{"rappeler la banque demain matin", "fix it whenever", "go to the vet", longest, accented}) {
        SCOPED_TRACE(t.toStdString());
        // The last two texts were already handed over above and have no entry in the answers, so
        // they get a 500. They still end up in readings().
        reader.consider(t);
        ASSERT_TRUE(VellTest::waitFor([&] { return reader.readings().contains(t); }));
        EXPECT_EQ(reader.effectiveInput(t), t);
        EXPECT_FALSE(reader.isModelReading(t));
    }
    // None of the model's longer words were typed, so its task is dropped: the reading keeps the
    // whole text as the task and an empty phrase.
    EXPECT_EQ(reader.readings().value("rappeler la banque demain matin"),
              (ReadWhen{"rappeler la banque demain matin", ""}));
    // Here the task's words were typed, so the reading keeps both parts as the model gave them.
    // The parser can't read "whenever", so effectiveInput() still returns the typed text.
    EXPECT_EQ(reader.readings().value("fix it whenever"), (ReadWhen{"fix it", "whenever"}));
    Defaults::standard().remove(LanguageModel::serverKey);
}

TEST(WhenReader, KeepsTypedWordsGuardsAgainstRewording)
{
    struct Row
    {
        // The task is the model's wording, typed is what the user wrote.
        const char *task, *typed;
        bool kept;
    } rows[] = {
        {"call the bank", "call the bank tmrw", true},
        {"Call The BANK", "call the bank tmrw", true},
        {"call the banker", "call the bank tmrw", false},
        {"call", "recall it", true}, // a piece of a word is enough
        {"go to a", "ga to", true}, // words of one and two letters don't count
        {"", "anything", false},
        {"!!", "anything", true},
        {"Straße fegen", "straße fegen morgen", true},
        {"rappeler la banque", "call the bank", false},
    };
    // Each longer word of the task must occur somewhere in the typed text, ignoring case: "bank"
    // is found in "call the bank tmrw", "banker" is not. In "go to a" every word is too short to
    // count, so nothing speaks against it. An empty task is refused, though one of mere
    // punctuation passes.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.task);
        // The rows hold UTF-8 bytes, so they are decoded explicitly to keep the ß in "Straße"
        // intact.
        EXPECT_EQ(WhenReader::keepsTypedWords(QString::fromUtf8(row.task), QString::fromUtf8(row.typed)), row.kept);
    }
}
