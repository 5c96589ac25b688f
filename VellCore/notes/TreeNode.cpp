#include "notes/TreeNode.h"

#include "platform/Canonical.h"

#include <QCollator>
#include <QHash>
#include <QLocale>
#include <QMap>
#include <algorithm>
#include <memory>

namespace {
struct BuildNode
{
    struct Kid
    {
        QString name; // of the equivalent spellings met, the least, so that input order doesn't matter
        std::shared_ptr<BuildNode> node;
    };
    // By the name's canonical form: composed and decomposed spellings are one name.
    QHash<QString, Kid> kids;
};

QList<TreeNode> convert(const BuildNode &node, const QString &prefix, const QCollator &collator)
{
    QList<const BuildNode::Kid *> kids;
    kids.reserve(node.kids.size());
    for (const BuildNode::Kid &kid : node.kids)
        kids.append(&kid);
    std::sort(kids.begin(), kids.end(), [&](const BuildNode::Kid *a, const BuildNode::Kid *b) {
        const int c = collator.compare(a->name, b->name);
        return c != 0 ? c < 0 : a->name < b->name; // names that differ only in case keep a stable order
    });
    QList<TreeNode> out;
    out.reserve(kids.size());
    for (const BuildNode::Kid *kid : kids) {
        const QString id = prefix.isEmpty() ? kid->name : prefix + '/' + kid->name;
        out.append(TreeNode{id, kid->name, convert(*kid->node, id, collator)});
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
            BuildNode::Kid &child = node->kids[canonicalText(piece)];
            if (!child.node) {
                child = {piece, std::make_shared<BuildNode>()};
            } else if (piece < child.name) {
                child.name = piece;
            }
            node = child.node.get();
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
