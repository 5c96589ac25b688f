#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "platform/Result.h"

class JsonRead;

// What plug-ins add to the window and what pages show: sidebar items, pages, toolbar buttons, the
// board of columns and cards that plug-in pages return and agent views build, the reference to
// an open page, and the error a page shows instead of its board. Plain values, each with a JSON
// form: members named as the fields, required ones always present, optional ones written only
// when present; reading fails on a required member that is missing or null and on any member of
// the wrong JSON type (one bad card fails its whole board) and ignores members it doesn't name.
namespace PluginUI {

struct SidebarItem
{
    QString id;
    QString name;
    QString icon;
    QString page;
    QString plugin;

    QJsonObject toJson() const;
    static Result<SidebarItem> fromJson(const QJsonValue &value);
    friend bool operator==(const SidebarItem &, const SidebarItem &) = default;
};

struct Page
{
    QString id;
    QString title;
    QString kind; // "list", "summary", "page"; anything else draws as a board

    QJsonObject toJson() const;
    static Result<Page> fromJson(const QJsonValue &value);
    friend bool operator==(const Page &, const Page &) = default;
};

struct ToolbarItem
{
    QString id;
    QString title;
    QString icon;
    QString command;
    QString plugin;

    QJsonObject toJson() const;
    static Result<ToolbarItem> fromJson(const QJsonValue &value);
    friend bool operator==(const ToolbarItem &, const ToolbarItem &) = default;
};

struct Board
{
    // One agent working on a card.
    struct AgentRef
    {
        QString agent;
        std::optional<QString> session;
        std::optional<QString> what;

        QJsonObject toJson() const;
        static AgentRef read(JsonRead &in);
        friend bool operator==(const AgentRef &, const AgentRef &) = default;
    };

    struct Column
    {
        QString id;
        QString title;
        std::optional<QString> icon;
        std::optional<QString> tint; // a tone word
        std::optional<bool> accepts; // absent takes dropped cards
        std::optional<QString> agent;

        QJsonObject toJson() const;
        static Column read(JsonRead &in);
        friend bool operator==(const Column &, const Column &) = default;
    };

    struct Card
    {
        QString id;
        QString column; // the id of its column
        QString title;
        std::optional<QString> subtitle;
        std::optional<QString> note; // the note's id text
        std::optional<qint64> line;
        std::optional<QString> assignee;
        std::optional<QString> session;
        std::optional<QList<AgentRef>> agents;
        std::optional<QStringList> tags;
        std::optional<QStringList> meta;
        std::optional<bool> done;

        QJsonObject toJson() const;
        static Card read(JsonRead &in);
        friend bool operator==(const Card &, const Card &) = default;
    };

    QList<Column> columns;
    QList<Card> cards;

    QJsonObject toJson() const;
    static Result<Board> fromJson(const QJsonValue &value);
    static Result<Board> fromJsonText(const QByteArray &bytes);
    friend bool operator==(const Board &, const Board &) = default;
};

// A page to show: agent views are pages of the plug-in "__views", the view id as their page.
struct PageRef
{
    QString plugin;
    QString page;
    QString folder; // the folder the page was opened for; empty for none

    QJsonObject toJson() const;
    static Result<PageRef> fromJson(const QJsonValue &value);
    friend bool operator==(const PageRef &, const PageRef &) = default;

    static inline const QString viewsPlugin = QStringLiteral("__views");
};

size_t qHash(const SidebarItem &item, size_t seed = 0);
size_t qHash(const Page &page, size_t seed = 0);
size_t qHash(const ToolbarItem &item, size_t seed = 0);
size_t qHash(const Board::AgentRef &ref, size_t seed = 0);
size_t qHash(const PageRef &ref, size_t seed = 0);

} // namespace PluginUI

// Why a page can't show its board: the sentence shown in its place.
struct PluginPageError
{
    QString message;
    friend bool operator==(const PluginPageError &, const PluginPageError &) = default;
};
