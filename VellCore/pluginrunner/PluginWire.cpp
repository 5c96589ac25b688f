#include "pluginrunner/PluginWire.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

QByteArray PluginWire::line(const QJsonObject &message)
{
    // Compact JSON never holds a raw line feed: one inside a text is written as \n.
    QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Compact);
    bytes.append('\n');
    return bytes;
}

void PluginWire::Reader::feed(const char *data, qsizetype size)
{
    // What was read is dropped from the front only now and then: one read may hold thousands of
    // short lines, and moving the rest down after each would cost the square of that.
    if (m_start > 0 && m_start >= m_buffer.size() / 2) {
        m_buffer.remove(0, m_start);
        m_scanned -= m_start;
        m_start = 0;
    }
    m_buffer.append(data, size);
}

QByteArray PluginWire::callBody(const QString &function, const QStringList &args)
{
    // The object without its braces, so that the op and the number can go in front.
    const QByteArray object
        = QJsonDocument(QJsonObject{{Key::function, function}, {Key::args, QJsonArray::fromStringList(args)}})
              .toJson(QJsonDocument::Compact);
    return object.mid(1, object.size() - 2);
}

QByteArray PluginWire::callLine(qint64 number, const QByteArray &body)
{
    QByteArray bytes = QByteArrayLiteral("{\"") + Key::op.toLatin1() + QByteArrayLiteral("\":\"") + Op::call.toLatin1()
        + QByteArrayLiteral("\",\"") + Key::call.toLatin1() + QByteArrayLiteral("\":") + QByteArray::number(number);
    if (!body.isEmpty())
        bytes += ',' + body;
    bytes += QByteArrayLiteral("}\n");
    return bytes;
}

std::optional<QJsonObject> PluginWire::Reader::next()
{
    if (m_broken)
        return std::nullopt;
    const qsizetype end = m_buffer.indexOf('\n', std::max(m_start, m_scanned));
    if (end < 0) {
        m_scanned = m_buffer.size();
        if (m_buffer.size() - m_start > m_maxLine)
            m_broken = true;
        return std::nullopt;
    }
    const qsizetype length = end - m_start;
    if (length > m_maxLine) {
        m_broken = true;
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument doc
        = QJsonDocument::fromJson(QByteArray::fromRawData(m_buffer.constData() + m_start, length), &error);
    m_start = end + 1;
    m_scanned = m_start;
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        m_broken = true;
        return std::nullopt;
    }
    return doc.object();
}
