#include <gtest/gtest.h>

#include "TestSupport.h"
#include "pluginrunner/PluginWire.h"

namespace {

// Every message the reader gives for the bytes, fed in pieces of the given size.
QList<QJsonObject> readAll(const QByteArray &bytes, qsizetype piece, PluginWire::Reader &reader)
{
    QList<QJsonObject> out;
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
        reader.feed(bytes.constData() + at, std::min(piece, bytes.size() - at));
        while (std::optional<QJsonObject> message = reader.next())
            out.append(*message);
    }
    return out;
}

} // namespace

// Lines come whole however the stream is cut, texts with line feeds and quotes included, and a
// call made in two parts reads as the same call made whole.
TEST(PluginWire, MessagesComeWholeHoweverTheStreamIsCut)
{
    QByteArray stream;
    QList<QJsonObject> sent;
    for (int i = 0; i < 500; ++i) {
        const QJsonObject m{{"op", "log"}, {"line", QString("line %1\nwith \"quotes\" and \u00e9").arg(i)}};
        sent.append(m);
        stream += PluginWire::line(m);
    }
    const QByteArray call = PluginWire::callLine(7, PluginWire::callBody("__vellEmit", {"{\"type\":\"x\"}\n"}));
    sent.append(
        QJsonObject{{"op", "call"}, {"n", 7}, {"function", "__vellEmit"}, {"args", QJsonArray{"{\"type\":\"x\"}\n"}}});
    stream += call;
    for (const qsizetype piece : {qsizetype(1), qsizetype(7), qsizetype(4096), stream.size()}) {
        SCOPED_TRACE(piece);
        PluginWire::Reader reader(1024);
        EXPECT_EQ(readAll(stream, piece, reader), sent);
        EXPECT_FALSE(reader.broken());
    }
}

// A line over the bound, or one that isn't a JSON object, breaks the stream: nothing after it is
// read, as the helper that sent it is ended.
TEST(PluginWire, ALineTooLongOrNotAnObjectBreaksTheStream)
{
    struct Row
    {
        const char *name;
        QByteArray bytes;
        int before; // messages read before the break
    };
    const QByteArray ok = PluginWire::line({{"op", "log"}});
    const QList<Row> rows{
        {"too long, with its end", ok + QByteArray(200, 'x') + "\n" + ok, 1},
        {"too long, no end yet", ok + QByteArray(200, 'x'), 1},
        {"an array", ok + "[1,2]\n" + ok, 1},
        {"not JSON", "{\"op\":\n" + ok, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        PluginWire::Reader reader(100);
        EXPECT_EQ(readAll(row.bytes, 16, reader).size(), row.before);
        EXPECT_TRUE(reader.broken());
    }
}
