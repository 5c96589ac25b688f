#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One node of a tree made from "/"-separated paths (folders of a library, nested tags).
struct TreeNode
{
    QString id; // full path from the top, no leading or trailing "/"
    QString name; // own component
    QList<TreeNode> children;

    bool operator==(const TreeNode &o) const { return id == o.id && name == o.name && children == o.children; }
    bool operator!=(const TreeNode &o) const { return !(*this == o); }

    // The top-level nodes; every level is in the file browser's order (case-blind, digits numeric).
    static QList<TreeNode> build(const QStringList &paths);
};

size_t qHash(const TreeNode &node, size_t seed = 0);
