/*
 * Turns each argument into an item and puts it in the shared inbox. For every argument run() calls
 * item(), which tells web addresses from files and checks the file, then sort(), which settles the
 * kind and title, and then adds the item to the inbox. Sorting must come before adding, as it
 * fills in fields of the item that is written.
 */
#include "ShareCommand.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTextStream>

#include "platform/WebFetch.h"
#include "reader/SharedPage.h"

std::optional<SharedItem> ShareCommand::item(const QString &argument, QString *problem)
{
    SharedItem item;
    item.id = QUuid::createUuid();
    item.date = QDateTime::currentDateTimeUtc();
    const QUrl url(argument, QUrl::StrictMode);
    if (WebFetch::isWebURL(url)) {
        item.url = url;
        return item;
    }
    // A file: its own name, or a file address as the file manager hands it over.
    const QString path = url.isLocalFile() ? url.toLocalFile() : argument;
    // A plain path has no scheme, and a scheme of one letter may be a drive letter, so both go on
    // to the file check. "mailto:someone" has a longer one and is refused.
    if (!url.isLocalFile() && !url.scheme().isEmpty() && url.scheme().size() > 1) {
        *problem = QStringLiteral("only web addresses (http, https) and files can be shared");
        return std::nullopt;
    }
    const QFileInfo info(path);
    // Only a regular file is read: a pipe or a device would block or never end.
    if (!info.isFile()) {
        *problem = QStringLiteral("no such file");
        return std::nullopt;
    }
    // A file of exactly maxFileBytes still passes.
    if (info.size() > maxFileBytes) {
        *problem = QStringLiteral("the file is larger than 4 MB");
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = file.errorString();
        return std::nullopt;
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    // The read is capped as well, so a file that grew since the size check can't bring in more
    // than the limit.
    const QString text = utf8.decode(file.read(maxFileBytes));
    if (utf8.hasError()) {
        *problem = QStringLiteral("the file isn\u2019t text");
        return std::nullopt;
    }
    // A link file (a saved web address) shares its address.
    const QString trimmed = text.trimmed();
    const QUrl inside(trimmed, QUrl::StrictMode);
    // Only a text that is one web address and nothing else counts; a note that merely contains a
    // link stays a text item.
    if (!trimmed.contains(u'\n') && WebFetch::isWebURL(inside)) {
        item.url = inside;
        return item;
    }
    // Only the last suffix goes: "plan.v2.md" is titled "plan.v2".
    item.title = info.completeBaseName();
    item.text = text;
    return item;
}

void ShareCommand::sort(SharedItem &item)
{
    QEventLoop loop;
    // A page is read from its address; the title and text given are a file's.
    const auto given = [&item](const std::optional<QString> &value) {
        return item.url ? std::nullopt : value;
    };
    // The callback writes to item and loop by reference; both outlive the wait, because the exec()
    // below holds this function until the callback quits the loop.
    SharedPage::read(item.url, given(item.title), given(item.text), pageTimeoutSecs, &loop,
                     [&item, &loop](const SharedPage &page) {
                         item.kind = page.kind;
                         item.title = page.title;
                         item.recipe = page.recipe;
                         loop.quit();
                     });
    loop.exec();
}

int ShareCommand::run(const QStringList &arguments, const SharedInbox &inbox)
{
    QTextStream err(stderr);
    if (arguments.isEmpty()) {
        err << "usage: tobu share URL|FILE…\n";
        return 2;
    }
    int failed = 0;
    for (const QString &argument : arguments) {
        QString problem;
        std::optional<SharedItem> item = ShareCommand::item(argument, &problem);
        if (!item) {
            err << "tobu share: " << argument << ": " << problem << '\n';
            ++failed;
            continue;
        }
        sort(*item);
        // One failure doesn't stop the rest: with three arguments and a bad second one, the first
        // and third are still tried, and the exit code is 1.
        if (const Result<void> written = inbox.add(*item); !written) {
            err << "tobu share: " << argument << ": couldn't write the inbox: " << written.error() << '\n';
            ++failed;
        }
    }
    return failed ? 1 : 0;
}
