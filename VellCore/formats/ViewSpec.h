#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

#include "platform/Result.h"

class JsonLeftovers;
class JsonRead;

// An agent view: a board, list or summary over a to-do query, or a page of blocks, as agents
// describe it in JSON ("vell.page/1"). The one form of a view everywhere: view files, views
// travelling between devices, the validator's result and what the pages draw. Plain values.
//
// Decoding is strict about types and nothing else: a required key missing or null, or a value of
// the wrong JSON type anywhere, fails the whole view; keys the records don't name are ignored and
// lost on encoding; words outside the lists below and counts decode (the validator judges them).
// What an agent sends is read by the same decoder made forgiving: nothing of its types fails it,
// and what it couldn't take is kept beside the view for the validator to judge (see JsonRead).
// Encoding writes optional fields only when present, never as null. Texts compare under canonical
// equivalence; moments exactly.
struct ViewSpec
{
    // The to-dos a board, list, summary, "todos" block or live metric shows.
    struct TodoQuery
    {
        std::optional<QString> folder;
        std::optional<QString> note;
        std::optional<QString> tag;
        std::optional<QString> assignee;
        std::optional<QString> text;
        std::optional<bool> includeDone;

        QJsonObject toJson() const;
        static Result<TodoQuery> fromJson(const QJsonValue &value, const QString &path = QString());
        static TodoQuery read(JsonRead &in);
        friend bool operator==(const TodoQuery &, const TodoQuery &);
    };

    // At the top of a view the query is wrapped: {"todos": {…}}.
    struct Source
    {
        TodoQuery todos;

        QJsonObject toJson() const;
        static Result<Source> fromJson(const QJsonValue &value);
        static Source read(JsonRead &in);
        friend bool operator==(const Source &, const Source &);
    };

    // A metric of a "metrics" block or a button of an "actions" block.
    struct Item
    {
        QString label;
        std::optional<QString> value;
        std::optional<TodoQuery> count;
        std::optional<TodoQuery> progress;
        std::optional<QString> tone;
        std::optional<QString> icon;
        std::optional<QString> action;
        std::optional<QString> note;
        std::optional<QString> view;
        std::optional<QString> message;

        QJsonObject toJson() const;
        static Result<Item> fromJson(const QJsonValue &value);
        static Item read(JsonRead &in);
        friend bool operator==(const Item &, const Item &);

        static const QStringList &actions();
    };

    // A box of a diagram.
    struct Node
    {
        QString id;
        QString label;
        std::optional<QString> detail;
        std::optional<QString> tone;
        std::optional<QString> shape;
        std::optional<QString> note;

        QJsonObject toJson() const;
        static Result<Node> fromJson(const QJsonValue &value);
        static Node read(JsonRead &in);
        friend bool operator==(const Node &, const Node &);

        static const QStringList &shapes();
    };

    // An arrow of a diagram.
    struct Edge
    {
        QString from;
        QString to;
        std::optional<QString> label;
        std::optional<bool> dashed;

        QJsonObject toJson() const;
        static Result<Edge> fromJson(const QJsonValue &value);
        static Edge read(JsonRead &in);
        friend bool operator==(const Edge &, const Edge &);
    };

    // One block of a page; which fields a type uses is `Block::types()`.
    struct Block
    {
        QString type;
        std::optional<QString> title;
        std::optional<QString> text;
        std::optional<QList<Item>> items;
        std::optional<TodoQuery> source; // the query itself, not wrapped
        std::optional<QString> display;
        std::optional<QString> groupBy;
        std::optional<qint64> limit;
        std::optional<QString> note;
        std::optional<QString> section;
        std::optional<QString> under;
        std::optional<QString> placeholder;
        std::optional<QList<Node>> nodes;
        std::optional<QList<Edge>> edges;
        std::optional<QString> direction;

        QJsonObject toJson() const;
        static Result<Block> fromJson(const QJsonValue &value);
        static Block read(JsonRead &in);
        friend bool operator==(const Block &, const Block &);

        // Block type to the keys a block of that type may carry. Built once, read only after.
        static const QHash<QString, QSet<QString>> &types();
    };

    // The agent that made the view.
    struct Maker
    {
        QString agent;
        std::optional<QString> session;

        QJsonObject toJson() const;
        static Result<Maker> fromJson(const QJsonValue &value);
        static Maker read(JsonRead &in);
        friend bool operator==(const Maker &, const Maker &);
    };

    QString schema;
    QString id; // the view's identity, and its file's name
    QString title;
    QString kind;
    QString groupBy; // every view carries it, pages too
    std::optional<Source> source;
    std::optional<QList<Block>> blocks;
    std::optional<QString> apiVersion;
    std::optional<QString> description;
    std::optional<Maker> createdBy;
    std::optional<QDateTime> updatedAt;
    std::optional<QStringList> pinnedTo; // "today" or a note's upper-case id, oldest pin first

    QJsonObject toJson() const;
    static Result<ViewSpec> fromJson(const QJsonValue &value);
    // The UTF-8 bytes of a view file or of a view from another device.
    static Result<ViewSpec> fromJsonText(const QByteArray &bytes);
    static ViewSpec fromAgent(const QJsonObject &object, JsonLeftovers &leftovers);
    static ViewSpec read(JsonRead &in);
    friend bool operator==(const ViewSpec &, const ViewSpec &);

    static inline const QString schemaName = QStringLiteral("vell.page/1");
    // The API version views are written against today; `apiVersion` above is a view's own.
    static inline const QString currentApiVersion = QStringLiteral("2026-11-21");
    static const QStringList &apiVersions();
    static const QStringList &kinds();
    static const QStringList &groupings();
};
