/*
 * Gives out a file's text whole or not at all, `text` being `read` on the bundled skill.
 */
#include "AgentSkill.h"

#include <QFile>
#include <QStringDecoder>

std::optional<QString> AgentSkill::text()
{
    return read(QStringLiteral(":/AgentSkill/SKILL.md"));
}

std::optional<QString> AgentSkill::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // A read that fails midway still returns bytes; only the error state shows it.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decode(bytes);
    if (decode.hasError())
        return std::nullopt;
    return text;
}
