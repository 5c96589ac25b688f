#pragma once

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QUrl>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/StallWatch.h"

// The fixture pages and a few pictures, served on 127.0.0.1 by the test's own small server.
class PageServer
{
public:
    static QByteArray png(int width, int height, QColor color = Qt::darkGreen)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(color);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }

    // Starts the server over the fixture pages of `data` and `extra` (a folder of the test's own
    // files).
    void start(const QString &data, const QString &extra)
    {
        // The test waits for its own server; the window has nothing to do with it.
        const StallWatch::Excused waiting;
        QDir().mkpath(extra);
        m_process.start("python3", {data + "/page_server.py", extra, data + "/pages"});
        ASSERT_TRUE(m_process.waitForStarted(30000));
        while (!m_process.canReadLine() && m_process.waitForReadyRead(30000)) { }
        m_port = m_process.readLine().trimmed().toInt();
        ASSERT_GT(m_port, 0);
    }
    ~PageServer()
    {
        const StallWatch::Excused waiting;
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    QUrl url(const QString &path) const { return QUrl(QString("http://127.0.0.1:%1%2").arg(m_port).arg(path)); }
    int port() const { return m_port; }

private:
    QProcess m_process;
    int m_port = 0;
};
