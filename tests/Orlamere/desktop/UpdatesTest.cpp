/*
 * Covers the update check from the feed address to the result: which addresses turn it on, how the
 * feed's JSON is read, how versions compare, and a real fetch from a small web server on this
 * computer. The fetch takes its address directly, which lets the last test use plain http although
 * only https turns the feature on.
 */
#include <gtest/gtest.h>

#include <QMenu>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include "TestSupport.h"
#include "desktop/Updates.h"

TEST(Updates, OnlyAnHttpsFeedTurnsUpdatesOn)
{
    struct Row
    {
        const char *feed;
        bool on;
    } rows[] = {
        {"", false},
        {"  https://updates.example.com/tobu.json\t", true},
        {"http://updates.example.com/tobu.json", false},
        {"HTTPS://updates.example.com/tobu.json", false},
        {"https://", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.feed);
        Updates updates(row.feed);
        EXPECT_EQ(updates.isOn(), row.on);
        QMenu menu;
        // When updates are off, addTo gives null and leaves the menu without an entry.
        QAction *item = UpdateCommands::addTo(&menu, updates);
        EXPECT_EQ(item != nullptr, row.on);
        EXPECT_EQ(menu.actions().size(), row.on ? 1 : 0);
    }
    // This build names no feed: no checker and no menu item.
    EXPECT_FALSE(Updates::shared().isOn());
}

TEST(Updates, TheFeedNamesAVersionAndASecurePage)
{
    const auto release = Updates::parseFeed(R"({"version": "1.10.0", "page": "https://example.com/tobu"})");
    ASSERT_TRUE(release.has_value());
    EXPECT_EQ(release->version, "1.10.0");
    EXPECT_EQ(release->page, QUrl("https://example.com/tobu"));
    // A page that isn't a web address is dropped, but the release itself is kept with its version;
    // a feed without a version gives no release at all.
    EXPECT_TRUE(Updates::parseFeed(R"({"version": "2", "page": "file:///bin/sh"})")->page.isEmpty());
    EXPECT_FALSE(Updates::parseFeed(R"({"page": "https://example.com"})").has_value());
    EXPECT_FALSE(Updates::parseFeed("<rss/>").has_value());

    // Parts compare as numbers, so 10 is above 9 although it sorts lower as text. Parts left out
    // count as zero: 1.9.0 is not newer than 1.9.
    EXPECT_TRUE(Updates::isNewer("1.10", "1.9"));
    EXPECT_FALSE(Updates::isNewer("1.9.0", "1.9"));
    EXPECT_FALSE(Updates::isNewer("0.9", "1.0"));
}

TEST(Updates, ACheckReadsTheFeedAndNothingElse)
{
    // A feed served on this computer.
    const QString folder = VellTest::homeRoot() + "/feed";
    VellTest::writeFile(folder + "/tobu.json", R"({"version": "9.0.0", "page": "https://example.com/tobu"})");
    // Listening without naming a port lets the system pick a free one. The probe must be closed
    // before Python can bind the same port.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    QProcess server;
    server.setWorkingDirectory(folder);
    server.start("python3", {"-m", "http.server", QString::number(port), "--bind", "127.0.0.1"});
    ASSERT_TRUE(server.waitForStarted());

    // waitForStarted() only says the process runs, not that it accepts connections, so the test
    // tries to connect until that works.
    ASSERT_TRUE(VellTest::waitFor(
        [&] {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            return socket.waitForConnected(200);
        },
        std::chrono::seconds(20)));

    Updates updates("");
    const auto check = [&](const QString &path) {
        // The result arrives through the callback while waitFor runs events. If none comes in
        // time, the expectation fails and a default Outcome is returned.
        std::optional<Updates::Outcome> outcome;
        updates.fetch(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)), "1.0.0",
                      [&](const Updates::Outcome &o) { outcome = o; });
        EXPECT_TRUE(VellTest::waitFor([&] { return outcome.has_value(); }, std::chrono::seconds(20)));
        return outcome.value_or(Updates::Outcome{});
    };
    const Updates::Outcome found = check("/tobu.json");
    EXPECT_EQ(found.found, Updates::Found::newer);
    ASSERT_TRUE(found.release.has_value());
    EXPECT_EQ(found.release->version, "9.0.0");
    // The server answers 404 for a file that isn't there, which must be reported as failed, not as
    // being up to date.
    EXPECT_EQ(check("/missing.json").found, Updates::Found::failed);
    server.kill();
    server.waitForFinished();
}
