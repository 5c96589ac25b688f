#include "notes/TreeNode.h"

#include <QCollator>
#include <QHash>
#include <QLocale>
#include <QMap>
#include <algorithm>
#include <memory>

namespace {
struct BuildNode
{
    QHash<QString, std::shared_ptr<BuildNode>> kids;
};

QList<TreeNode> convert(const BuildNode &node, const QString &prefix, const QCollator &collator)
{
    QStringList names = node.kids.keys();
    std::sort(names.begin(), names.end(), [&](const QString &a, const QString &b) {
        const int c = collator.compare(a, b);
        return c != 0 ? c < 0 : a < b; // names that differ only in case keep a stable order
    });
    QList<TreeNode> out;
    out.reserve(names.size());
    for (const QString &name : names) {
        const QString id = prefix.isEmpty() ? name : prefix + '/' + name;
        out.append(TreeNode{id, name, convert(*node.kids.value(name), id, collator)});
    }
    return out;
}
} // namespace

QList<TreeNode> TreeNode::build(const QStringList &paths)
{
    BuildNode root;
    for (const QString &path : paths) {
        BuildNode *node = &root;
        for (const QString &piece : path.split('/', Qt::SkipEmptyParts)) {
            auto &child = node->kids[piece];
            if (!child)
                child = std::make_shared<BuildNode>();
            node = child.get();
        }
    }
    // The C locale would compare by code point; file-browser order wants a real collation.
    QCollator collator(QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale());
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return convert(root, QString(), collator);
}

size_t qHash(const TreeNode &node, size_t seed)
{
    size_t h = qHashMulti(seed, node.id, node.name, node.children.size());
    for (const TreeNode &child : node.children)
        h = qHash(child, h);
    return h;
}
