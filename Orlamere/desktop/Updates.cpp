/*
 * Compares the running version with the one a feed names and tells the user the result.
 * checkForUpdates() calls fetch(), which passes the downloaded text through parseFeed() and
 * isNewer() and hands an Outcome to tell(). m_canCheck is the shared state: it is false without a
 * usable feed and while a check runs, and its change signal keeps the menu item in step.
 */
#include "desktop/Updates.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QVersionNumber>

#include "platform/TextTrim.h"
#include "platform/WebFetch.h"

#ifndef VELL_UPDATE_FEED
#define VELL_UPDATE_FEED ""
#endif
#ifndef VELL_VERSION
#define VELL_VERSION "0"
#endif

// Made on the first call and not deleted afterwards.
Updates &Updates::shared()
{
    static Updates *updates = new Updates(buildFeed());
    return *updates;
}

QString Updates::buildFeed()
{
    return QStringLiteral(VELL_UPDATE_FEED);
}

std::optional<QUrl> Updates::feedURL(const QString &feed)
{
    const QString address = trimmedBlanks(feed);
    if (!address.startsWith(QStringLiteral("https://")))
        return std::nullopt;
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

Updates::Updates(const QString &feed, QObject *parent) : QObject(parent), m_feed(feedURL(feed))
{
    if (!m_feed)
        return;
    setCanCheck(true);
}

void Updates::setCanCheck(bool on)
{
    if (m_canCheck == on)
        return;
    m_canCheck = on;
    emit canCheckChanged(on);
}

// An unreadable version rejects the feed, while an unusable page only leaves the page empty. Text
// after the number is ignored in comparing: "2.0-beta" counts as 2.0.
std::optional<Updates::Release> Updates::parseFeed(const QByteArray &bytes)
{
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (!doc.isObject())
        return std::nullopt;
    const QString version = doc.object().value(QStringLiteral("version")).toString();
    if (QVersionNumber::fromString(version).isNull())
        return std::nullopt;
    Release release{version, {}};
    const QUrl page(doc.object().value(QStringLiteral("page")).toString(), QUrl::StrictMode);
    // Only a secure web page is ever offered to open.
    if (page.isValid() && page.scheme() == QStringLiteral("https") && !page.host().isEmpty())
        release.page = page;
    return release;
}

// Normalizing drops trailing zeros; without it "1.2.0" would count as newer than "1.2".
bool Updates::isNewer(const QString &candidate, const QString &current)
{
    return QVersionNumber::compare(QVersionNumber::fromString(candidate).normalized(),
                                   QVersionNumber::fromString(current).normalized())
        > 0;
}

void Updates::fetch(const QUrl &url, const QString &current, std::function<void(const Outcome &)> done)
{
    WebFetch::Options options;
    options.timeout = std::chrono::milliseconds(timeoutMs);
    options.needsSuccess = true;
    WebFetch::get(url, options, this, [current, done = std::move(done)](const WebFetch::Outcome &outcome) {
        // Starts out as failed, so the error branches need only set the text. release is set
        // together with newer or upToDate, and tell() relies on that.
        Outcome result;
        if (const auto *failure = std::get_if<WebFetch::Failure>(&outcome)) {
            result.error = failure->description();
        } else if (const auto release = parseFeed(std::get<WebFetch::Page>(outcome).body)) {
            result.release = release;
            result.found = isNewer(release->version, current) ? Found::newer : Found::upToDate;
        } else {
            result.error = QStringLiteral("The update feed couldn\u2019t be read.");
        }
        done(result);
    });
}

void Updates::checkForUpdates()
{
    if (!m_feed || !m_canCheck)
        return;
    // Off until the answer comes, so a second request meanwhile returns at the test above.
    setCanCheck(false);
    const QString current = QStringLiteral(VELL_VERSION);
    fetch(*m_feed, current, [this, current](const Outcome &outcome) {
        // Comes before tell(), whose message box blocks until the user closes it.
        setCanCheck(true);
        tell(outcome, current);
    });
}

void Updates::tell(const Outcome &outcome, const QString &current)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(QStringLiteral("Tobu"));
    switch (outcome.found) {
    case Found::failed:
        box.setIcon(QMessageBox::Warning);
        box.setText(QStringLiteral("Couldn\u2019t check for updates."));
        box.setInformativeText(outcome.error);
        box.exec();
        return;
    case Found::upToDate:
        box.setText(QStringLiteral("You\u2019re up to date."));
        box.setInformativeText(QStringLiteral("Tobu %1 is the newest version.").arg(current));
        box.exec();
        return;
    // Leaves the switch for the box below, the only one that can offer a page.
    case Found::newer: break;
    }
    box.setText(QStringLiteral("Tobu %1 is available.").arg(outcome.release->version));
    box.setInformativeText(
        QStringLiteral("You have %1. Update through your package manager, or get it from its page.").arg(current));
    QPushButton *open = nullptr;
    if (!outcome.release->page.isEmpty())
        open = box.addButton(QStringLiteral("Open Download Page"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
    box.exec();
    // open stays null when the feed named no usable page; closing the box any other way opens
    // nothing.
    if (open && box.clickedButton() == open)
        QDesktopServices::openUrl(outcome.release->page);
}

// Gives back null when updates are off, so callers must allow for that.
QAction *UpdateCommands::addTo(QMenu *menu, Updates &updates)
{
    if (!updates.isOn())
        return nullptr;
    QAction *item = menu->addAction(QStringLiteral("Check for Updates\u2026"));
    // The signal reports only changes, and the constructor's change came before anyone could
    // connect, so the starting state is read here.
    item->setEnabled(updates.canCheck());
    QObject::connect(&updates, &Updates::canCheckChanged, item, &QAction::setEnabled);
    QObject::connect(item, &QAction::triggered, &updates, &Updates::checkForUpdates);
    return item;
}
