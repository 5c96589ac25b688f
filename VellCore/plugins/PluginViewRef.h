#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <optional>

// One HTML view of one plug-in, opened for a library folder or for none: what a plug-in view
// window is opened with and known by.
struct PluginViewRef
{
    QString plugin;
    QString view;
    QString folder; // empty when opened without a folder

    QJsonObject toJson() const
    {
        return {{QStringLiteral("plugin"), plugin}, {QStringLiteral("view"), view}, {QStringLiteral("folder"), folder}};
    }
    static std::optional<PluginViewRef> fromJson(const QJsonObject &o)
    {
        const QJsonValue p = o.value(QStringLiteral("plugin")), v = o.value(QStringLiteral("view")),
                         f = o.value(QStringLiteral("folder"));
        if (!p.isString() || !v.isString() || !f.isString())
            return std::nullopt;
        return PluginViewRef{p.toString(), v.toString(), f.toString()};
    }
    friend bool operator==(const PluginViewRef &, const PluginViewRef &) = default;
};

inline size_t qHash(const PluginViewRef &ref, size_t seed = 0)
{
    return qHashMulti(seed, ref.plugin, ref.view, ref.folder);
}
