#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class QAction;
class QMenu;

// The update checker. Updates are on only when the build names an update feed that begins with
// "https://"; otherwise there is nothing to check and no menu item (Linux users update through
// their package manager). A check only reads the feed and tells the user: nothing is ever
// downloaded or run, and a newer version's page opens in the browser at the user's word.
class Updates : public QObject
{
    Q_OBJECT
public:
    static Updates &shared();
    // The feed as the build wrote it (the CMake setting VELL_UPDATE_FEED; empty by default).
    static QString buildFeed();

    explicit Updates(const QString &feed, QObject *parent = nullptr);

    // Blanks and tabs at either end are ignored; the "https://" prefix is compared exactly.
    static std::optional<QUrl> feedURL(const QString &feed);
    bool isOn() const { return m_feed.has_value(); }
    bool canCheck() const { return m_canCheck; }

    struct Release
    {
        QString version;
        QUrl page; // https only; empty when the feed names none
    };
    // The feed's text: {"version": "1.2.0", "page": "https://…"}.
    static std::optional<Release> parseFeed(const QByteArray &bytes);
    // Dotted numbers compared part by part; "1.10" is newer than "1.9".
    static bool isNewer(const QString &candidate, const QString &current);

    // The user's check: reads the feed and tells the user what it found.
    void checkForUpdates();

    enum class Found { newer, upToDate, failed };
    struct Outcome
    {
        Found found = Found::failed;
        std::optional<Release> release;
        QString error;
    };
    // Reads a feed at any address and compares it with `current`; no alert. The check's own step.
    void fetch(const QUrl &url, const QString &current, std::function<void(const Outcome &)> done);
    static constexpr int timeoutMs = 15000;

signals:
    void canCheckChanged(bool canCheck);

private:
    void setCanCheck(bool on);
    static void tell(const Outcome &outcome, const QString &current);

    std::optional<QUrl> m_feed;
    bool m_canCheck = false;
};

// The menu item "Check for Updates…", appended to the menu when updates are on and
// enabled while a check may start; nothing at all when updates are off.
class UpdateCommands
{
public:
    static QAction *addTo(QMenu *menu, Updates &updates = Updates::shared());
};
