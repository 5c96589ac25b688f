#include "platform/ReadTextFile.h"

#include <QFile>
#include <QStringDecoder>

std::optional<QString> readTextFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;

    {
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        QString text = utf8.decode(bytes);
        if (!utf8.hasError())
            return text;
    }
    // Files saved by other editors in UTF-16 or UTF-32 carry a byte-order mark.
    if (const auto detected = QStringConverter::encodingForData(bytes)) {
        if (*detected != QStringConverter::Utf8) {
            QStringDecoder decoder(*detected, QStringConverter::Flag::Stateless);
            QString text = decoder.decode(bytes);
            if (!decoder.hasError())
                return text;
        }
    }
    return QString::fromLatin1(bytes);
}
