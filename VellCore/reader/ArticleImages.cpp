#include "reader/ArticleImages.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>
#include <memory>

#include "markdown/Attachments.h"
#include "notes/LinkPath.h"
#include "platform/FileIO.h"
#include "platform/IcuPattern.h"
#include "platform/WebFetch.h"

QList<ArticleImages::Found> ArticleImages::find(const QString &text)
{
    static const IcuPattern link(u"!\\[[^\\]\\n]*\\]\\((https?://[^)\\s]+)\\)");
    QList<Found> found;
    for (const IcuPattern::Match &m : link.matches(text)) {
        const QUrl url(m.captured(text, 1).toString(), QUrl::StrictMode);
        if (url.isValid())
            found.append({m.groups[1], url});
    }
    return found;
}

std::optional<QString> ArticleImages::imageExtension(const QByteArray &bytes)
{
    // A clipped picture is named by what its bytes are, as a dropped or pasted one is.
    return Attachments::sniffedExtension(bytes);
}

QString ArticleImages::folderFor(const QString &noteFile)
{
    const QFileInfo info(noteFile);
    const QString folder = Attachments::localPath(info.absolutePath());
    return folder + QStringLiteral("/assets/") + info.completeBaseName();
}

std::optional<QString> ArticleImages::store(const QByteArray &bytes, int index, const QString &folder,
                                            const QString &within)
{
    if (bytes.size() >= maxImageBytes)
        return std::nullopt;
    const auto extension = imageExtension(bytes);
    if (!extension)
        return std::nullopt;
    const QString name = QString::asprintf("%02d.", index + 1) + *extension;
    if (!FileIO::createDirectory(folder))
        return std::nullopt;
    const QString path = folder + u'/' + name;
    if (!FileIO::writeData(bytes, path, FileIO::defaultPermissions(), std::nullopt, within))
        return std::nullopt;
    if (Attachments::didAdd)
        Attachments::didAdd(path);
    return name;
}

QString ArticleImages::rewrite(const QString &text, const QList<Found> &links, const QHash<QUrl, QString> &fileNames,
                               const QString &prefix)
{
    QString out = text;
    // From the last link back, so the earlier ranges stay where they were.
    for (auto it = links.crbegin(); it != links.crend(); ++it) {
        const auto name = fileNames.constFind(it->url);
        if (name != fileNames.cend())
            out.replace(it->range.location, it->range.length, prefix + *name);
    }
    return out;
}

void ArticleImages::localize(const QString &text, const QString &noteFile, const QString &within, NetReach pageReach,
                             QObject *context, std::function<void(QString)> done)
{
    QList<Found> links = find(text);
    if (links.size() > maxImages)
        links.resize(maxImages);
    if (links.isEmpty()) {
        QMetaObject::invokeMethod(
            context, [text, done = std::move(done)] { done(text); }, Qt::QueuedConnection);
        return;
    }
    QList<QUrl> addresses;
    for (const Found &f : links)
        if (!addresses.contains(f.url))
            addresses.append(f.url);
    const QString stem = QFileInfo(noteFile).completeBaseName();
    const QString folder = folderFor(noteFile);
    const QString prefix = LinkPath::encode(QStringLiteral("assets/") + stem) + u'/';

    struct Gather
    {
        QHash<QUrl, QString> names;
        qsizetype waiting = 0;
    };
    auto gather = std::make_shared<Gather>();
    gather->waiting = addresses.size();
    // The pictures are the page's: they reach no nearer than the page did.
    WebFetch::Options options;
    options.timeout = std::chrono::seconds(timeoutSecs);
    options.userAgent = WebFetch::desktopUserAgent;
    options.accept = "image/avif,image/webp,image/png,image/jpeg,image/*;q=0.8";
    options.maxBytes = maxImageBytes - 1;
    options.needsSuccess = true;
    options.origin = WebFetch::Origin::page(pageReach);
    for (int i = 0; i < addresses.size(); ++i) {
        const QUrl url = addresses[i];
        WebFetch::get(url, options, context,
                      [gather, url, i, folder, within, text, links, prefix, done](const WebFetch::Outcome &outcome) {
                          if (const auto *page = std::get_if<WebFetch::Page>(&outcome))
                              if (auto name = store(page->body, i, folder, within))
                                  gather->names.insert(url, *name);
                          if (--gather->waiting == 0)
                              done(rewrite(text, links, gather->names, prefix));
                      });
    }
}
