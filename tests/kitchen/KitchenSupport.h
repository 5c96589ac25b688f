/*
 * Helpers shared by the kitchen tests: a quick way to make a note, and a small HTTP server
 * standing in for a language model. The server collects each request until it is complete, answers
 * GET with a model list and other requests with a chat reply, and records the prompts. It works
 * through Qt signals, so a test has to keep the event loop running for an answer to come.
 */
#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUuid>

#include "notes/Note.h"

// A note of the given text, in a folder, as the store would list it.
inline Note noteWith(const QString &text, const QString &folder = QString())
{
    // Each call makes a new id, so two notes of the same text are still different notes.
    Note n(QUuid::createUuid(), text, QDateTime::currentDateTimeUtc());
    n.setFolderPath(folder);
    return n;
}

// A model server of our own on 127.0.0.1 that answers every chat request with one text, after an
// optional silence, and counts what it was asked.
struct ModelServer
{
    QTcpServer server;
    QString answer = "Dairy.";
    // Counts chat requests, not the GET for the model list.
    int asked = 0;
    bool hang = false;
    QStringList prompts;

    ModelServer()
    {
        // No port is given, so the system picks a free one, which url() reads back.
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            // One signal may stand for several waiting connections, so all of them are taken.
            while (QTcpSocket *s = server.nextPendingConnection()) {
                // A request can arrive in pieces, so each connection gathers its own bytes until
                // it closes.
                auto *buffer = new QByteArray;
                QObject::connect(s, &QTcpSocket::disconnected, s, [s, buffer] {
                    delete buffer;
                    s->deleteLater();
                });
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
                    buffer->append(s->readAll());
                    const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
                    if (headEnd < 0)
                        return;
                    // Header names may come in any case. Only this copy is lowercased; the body is
                    // cut from the untouched buffer.
                    const QByteArray head = buffer->left(headEnd).toLower();
                    const qsizetype at = head.indexOf("content-length:");
                    // 15 is the length of "content-length:". Without that header the body counts
                    // as empty, as for a GET.
                    const int length
                        = at < 0 ? 0 : head.mid(at + 15, head.indexOf("\r\n", at) - at - 15).trimmed().toInt();
                    // The 4 is the blank line after the head: with a head of 100 bytes and a
                    // length of 50, it waits for 154.
                    if (buffer->size() < headEnd + 4 + length)
                        return;
                    const QByteArray body = buffer->mid(headEnd + 4, length);
                    QByteArray reply;
                    if (head.startsWith("get")) {
                        reply = R"({"data":[{"id":"test-model"}]})";
                    } else {
                        ++asked;
                        const QJsonArray messages = QJsonDocument::fromJson(body).object().value("messages").toArray();
                        prompts.append(messages.last().toObject().value("content").toString());
                        // The request is already counted and its prompt kept; the connection stays
                        // open without a reply, so the caller has to give up by itself.
                        if (hang)
                            return;
                        reply
                            = QJsonDocument(
                                  QJsonObject{{"choices",
                                               QJsonArray{QJsonObject{{"message", QJsonObject{{"content", answer}}}}}}})
                                  .toJson(QJsonDocument::Compact);
                    }
                    s->write(
                        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                        + QByteArray::number(reply.size()) + "\r\n\r\n" + reply);
                    // Qt sends what is still waiting to be written before it closes the
                    // connection, so the reply isn't cut off.
                    s->disconnectFromHost();
                    buffer->clear();
                });
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }
};
