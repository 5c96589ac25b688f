/*
 * Turns a plug-in manifest into JSON and back. Text goes through JsonRead::parse to a JSON value,
 * then JsonRead::decode runs readManifest over it, which hands views and commands to their own
 * readers. The readers return plain values and report no failure themselves; decode makes the
 * Result. The key names here and in toJson have to stay in step, or a manifest would not read back
 * as written.
 */
#include "formats/PluginManifest.h"

#include <QJsonArray>

#include "formats/JsonRead.h"

using JsonWrite::put;

namespace {

PluginManifest::View readView(JsonRead &in)
{
    PluginManifest::View v;
    v.id = in.text(QLatin1StringView("id"));
    v.name = in.text(QLatin1StringView("name"));
    v.file = in.text(QLatin1StringView("file"));
    v.scope = in.optionalText(QLatin1StringView("scope"));
    v.icon = in.optionalText(QLatin1StringView("icon"));
    return v;
}

PluginManifest::DeclaredCommand readCommand(JsonRead &in)
{
    PluginManifest::DeclaredCommand c;
    c.id = in.text(QLatin1StringView("id"));
    c.name = in.text(QLatin1StringView("name"));
    return c;
}

PluginManifest readManifest(JsonRead &in)
{
    PluginManifest m;
    m.id = in.text(QLatin1StringView("id"));
    m.name = in.text(QLatin1StringView("name"));
    m.version = in.text(QLatin1StringView("version"));
    m.description = in.optionalText(QLatin1StringView("description"));
    m.author = in.optionalText(QLatin1StringView("author"));
    m.permissions = in.optionalTexts(QLatin1StringView("permissions"));
    m.main = in.optionalText(QLatin1StringView("main"));
    m.views = in.optionalList(QLatin1StringView("views"), readView);
    m.commands = in.optionalList(QLatin1StringView("commands"), readCommand);
    return m;
}

} // namespace

QJsonObject PluginManifest::toJson() const
{
    // These three are written even when empty, because readManifest asks for them with text() and
    // not optionalText().
    QJsonObject o{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}, {QStringLiteral("version"), version}};
    put(o, QLatin1StringView("description"), description);
    put(o, QLatin1StringView("author"), author);
    put(o, QLatin1StringView("permissions"), permissions);
    put(o, QLatin1StringView("main"), main);
    // Tests for presence, not for content: an empty list is still written as [], while an absent
    // one leaves the key out, so the two stay distinct.
    if (views) {
        QJsonArray array;
        for (const View &v : *views) {
            QJsonObject view{
                {QStringLiteral("id"), v.id}, {QStringLiteral("name"), v.name}, {QStringLiteral("file"), v.file}};
            put(view, QLatin1StringView("scope"), v.scope);
            put(view, QLatin1StringView("icon"), v.icon);
            array.append(view);
        }
        o.insert(QStringLiteral("views"), array);
    }
    if (commands) {
        QJsonArray array;
        for (const DeclaredCommand &c : *commands)
            array.append(QJsonObject{{QStringLiteral("id"), c.id}, {QStringLiteral("name"), c.name}});
        o.insert(QStringLiteral("commands"), array);
    }
    return o;
}

Result<PluginManifest> PluginManifest::fromJson(const QJsonValue &value)
{
    return JsonRead::decode<PluginManifest>(value, QString(), readManifest);
}

Result<PluginManifest> PluginManifest::fromJsonText(const QByteArray &bytes)
{
    QString failure;
    const auto value = JsonRead::parse(bytes, &failure);
    // The failure text from parse becomes the error here; past this check value holds something
    // and may be dereferenced.
    if (!value)
        return Result<PluginManifest>::failure(failure);
    return fromJson(*value);
}
