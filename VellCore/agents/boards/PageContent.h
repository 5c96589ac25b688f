#pragma once

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>
#include <variant>

#include "agents/boards/DS.h"
#include "formats/DiagramLayout.h"
#include "formats/PluginUI.h"
#include "formats/ViewSpec.h"

// A page view worked out for drawing: one part per block, every live value (to-dos, counts, the
// note excerpt, the diagram plan) already read from the library, so the page only lays parts
// out. A block that can't be shown is a problem part carrying the sentence for the user. Plain
// values, owned by whoever rendered them.
struct PageContent
{
    struct Progress
    {
        qint64 done = 0;
        qint64 total = 0;
    };

    struct Metric
    {
        int id = 0; // the item's position in its block
        QString label;
        QString value;
        DS::Tone tone;
        std::optional<QString> icon;
        std::optional<Progress> progress;
    };

    struct Markdown
    {
        QString text;
    };
    struct Metrics
    {
        std::optional<QString> title;
        QList<Metric> metrics;
    };
    struct Todos
    {
        std::optional<QString> title;
        QString display;
        PluginUI::Board board;
        int more = 0;
    };
    struct Note
    {
        std::optional<QString> title;
        std::optional<QUuid> id;
        int line = 0;
        QString text;
    };
    struct Add
    {
        std::optional<QString> title;
        QString note;
        std::optional<QString> under;
        QString placeholder;
    };
    struct Actions
    {
        std::optional<QString> title;
        QList<ViewSpec::Item> items;
    };
    struct Diagram
    {
        // What a diagram too large to lay out at once is made of: it is laid out in the
        // background (AgentViews::layOut), and `layout` stays empty until it comes.
        struct Pending
        {
            QList<ViewSpec::Node> nodes;
            QList<ViewSpec::Edge> edges;
            bool down = false;
        };

        std::optional<QString> title;
        DiagramLayout layout;
        std::optional<Pending> pending;
    };
    struct Problem
    {
        QString sentence;
    };

    using Part = std::variant<Markdown, Metrics, Todos, Note, Add, Actions, Diagram, Problem>;

    QList<Part> parts;
};
