#pragma once

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QUuid>
#include <gtest/gtest.h>
#include <memory>

#include "TestSupport.h"
#include "sync/LocalStore.h"

namespace SyncTest {

// A new path in the test's private home, its folder not yet made.
inline QString freshPath(const QString &name = QStringLiteral("Synced.sqlite"))
{
    return VellTest::homeRoot() + QStringLiteral("/sync-") + QUuid::createUuid().toString(QUuid::Id128) + u'/' + name;
}

// What the SQLite command-line tool prints for the SQL, run on the file; fails the test when the
// tool fails.
inline QString sqliteTool(const QString &file, const QString &sql)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    EXPECT_FALSE(tool.isEmpty()) << "the sqlite3 tool is missing (scripts/install-deps installs it)";
    QProcess p;
    // Given on standard input: SQL that begins with a comment would read as an option.
    p.start(tool, {QStringLiteral("-batch"), file});
    p.write(sql.toUtf8());
    p.closeWriteChannel();
    p.waitForFinished(30000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

inline std::shared_ptr<LocalStore> memoryStore()
{
    auto store = LocalStore::inMemory();
    EXPECT_TRUE(store.ok()) << store.error().toStdString();
    return store.ok() ? store.value() : nullptr;
}

inline QDateTime at(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

} // namespace SyncTest
