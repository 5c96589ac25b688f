#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "platform/Result.h"

// A plug-in's "manifest.json": who the plug-in is, what it may do with notes, its main script,
// the HTML views it offers and the commands it declares. Read strictly, as a whole: a required
// key missing or null, a value of the wrong JSON type anywhere (in a view or a command too) or
// text that is no JSON object fails the manifest; keys it doesn't name are ignored. Absent
// optional fields stay absent, and the readers give them their meaning (no permissions,
// "main.js", no views, no commands).
struct PluginManifest
{
    struct View
    {
        QString id;
        QString name;
        QString file; // relative to the plug-in's folder
        std::optional<QString> scope; // "library": not offered in the folder menus
        std::optional<QString> icon;
        friend bool operator==(const View &, const View &) = default;
    };

    struct DeclaredCommand
    {
        QString id;
        QString name;
        friend bool operator==(const DeclaredCommand &, const DeclaredCommand &) = default;
    };

    QString id;
    QString name;
    QString version;
    std::optional<QString> description;
    std::optional<QString> author;
    std::optional<QStringList> permissions;
    std::optional<QString> main;
    std::optional<QList<View>> views;
    std::optional<QList<DeclaredCommand>> commands;

    QJsonObject toJson() const;
    static Result<PluginManifest> fromJson(const QJsonValue &value);
    static Result<PluginManifest> fromJsonText(const QByteArray &bytes);
    friend bool operator==(const PluginManifest &, const PluginManifest &) = default;
};
