#include "ShareCommand.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTextStream>

#include "reader/PageFetch.h"

namespace {

bool looksLikeRecipe(const QString &words)
{
    const QString lower = words.toLower();
    for (const char *word : {"recipe", "rezept", "receta", "ricetta", "recette"})
        if (lower.contains(QLatin1String(word)))
            return true;
    return false;
}

} // namespace

std::optional<SharedItem> ShareCommand::item(const QString &argument, QString *problem)
{
    SharedItem item;
    item.id = QUuid::createUuid();
    item.date = QDateTime::currentDateTimeUtc();
    const QUrl url(argument, QUrl::StrictMode);
    if (PageFetch::isWebURL(url)) {
        item.url = url;
        item.kind = looksLikeRecipe(url.toString()) ? SharedItem::Kind::recipe : SharedItem::Kind::article;
        return item;
    }
    // A file: its own name, or a file address as the file manager hands it over.
    const QString path = url.isLocalFile() ? url.toLocalFile() : argument;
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
    const QString text = utf8.decode(file.read(maxFileBytes));
    if (utf8.hasError()) {
        *problem = QStringLiteral("the file isn\u2019t text");
        return std::nullopt;
    }
    // A link file (a saved web address) shares its address.
    const QString trimmed = text.trimmed();
    const QUrl inside(trimmed, QUrl::StrictMode);
    if (!trimmed.contains(u'\n') && PageFetch::isWebURL(inside)) {
        item.url = inside;
        item.kind = looksLikeRecipe(trimmed + u' ' + info.completeBaseName()) ? SharedItem::Kind::recipe
                                                                              : SharedItem::Kind::article;
        return item;
    }
    item.title = info.completeBaseName();
    item.text = text;
    item.kind = looksLikeRecipe(info.completeBaseName()) ? SharedItem::Kind::recipe : SharedItem::Kind::article;
    return item;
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
        const std::optional<SharedItem> item = ShareCommand::item(argument, &problem);
        if (!item) {
            err << "tobu share: " << argument << ": " << problem << '\n';
            ++failed;
            continue;
        }
        if (const Result<void> written = inbox.add(*item); !written) {
            err << "tobu share: " << argument << ": couldn't write the inbox: " << written.error() << '\n';
            ++failed;
        }
    }
    return failed ? 1 : 0;
}
