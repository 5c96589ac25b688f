/*
 * Parses the target strictly as written and, failing that, once more with characters such as
 * blanks percent-encoded: "a b.md" becomes "a%20b.md".
 */
#include "markdown/LinkURL.h"

std::optional<QUrl> markdownLinkURL(const QString &target)
{
    if (target.isEmpty())
        return std::nullopt;
    QUrl url(target, QUrl::StrictMode);
    if (url.isValid())
        return url;
    const QByteArray encoded = QUrl::toPercentEncoding(target, "/!$&'()*+,;=:@~-._");
    url = QUrl(QString::fromLatin1(encoded), QUrl::StrictMode);
    if (url.isValid())
        return url;
    return std::nullopt;
}
