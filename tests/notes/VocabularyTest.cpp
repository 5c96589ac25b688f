/*
 * Checks the small value types behind the sidebar and the note list: sidebar entries, sort orders
 * and the tree built from slash-separated paths. Equality and hashing are tested together, because
 * hashed containers need equal values to have equal hashes. For both sidebar tags and tree nodes,
 * canonically equivalent Unicode spellings count as one name, while upper and lower case stay
 * distinct.
 */
#include <QSet>
#include <gtest/gtest.h>

#include "notes/SidebarItem.h"
#include "notes/SortOrder.h"
#include "notes/TreeNode.h"

TEST(SidebarItem, EqualityAndHashing)
{
    EXPECT_EQ(SidebarItem::makeTag("a/b"), SidebarItem::makeTag("a/b"));
    EXPECT_EQ(qHash(SidebarItem::makeTag("a/b")), qHash(SidebarItem::makeTag("a/b")));
    // The kind is part of the identity, so a tag and a folder of the same name stay apart.
    EXPECT_NE(SidebarItem::makeTag("a"), SidebarItem::makeFolder("a"));
    EXPECT_NE(SidebarItem::makeTag("A"), SidebarItem::makeTag("a"));
    // Canonically equivalent spellings (precomposed é and e + combining acute) are one tag.
    const SidebarItem composed = SidebarItem::makeTag(QString::fromUtf8("caf\u00e9"));
    const SidebarItem decomposed = SidebarItem::makeTag(QString::fromUtf8("cafe\u0301"));
    EXPECT_EQ(composed, decomposed);
    // The hash has to ignore the spelling as well; one taken over the raw characters would differ
    // here and let a QSet hold the tag twice.
    EXPECT_EQ(qHash(composed), qHash(decomposed));
    EXPECT_EQ(SidebarItem(SidebarItem::trash), SidebarItem(SidebarItem::trash));
    QSet<SidebarItem> set{SidebarItem::makeFolder("x"), SidebarItem::makeFolder("x"), SidebarItem(SidebarItem::today)};
    EXPECT_EQ(set.size(), 2);
}

TEST(SidebarItem, TitlesAndIcons)
{
    struct Case
    {
        SidebarItem item;
        const char *title;
        const char *icon;
    };
    // Tags and folders are titled by the last non-empty part of their path, so "x/y/" gives "y". A
    // path of slashes alone has no such part and is shown as it stands. An empty folder path is
    // titled "Notes", but an empty tag keeps its empty title.
    const Case cases[] = {
        {SidebarItem(SidebarItem::notes), "Notes", "note.text"},
        {SidebarItem(SidebarItem::untagged), "Untagged", "tag.slash"},
        {SidebarItem(SidebarItem::todo), "To-Dos", "checklist"},
        {SidebarItem(SidebarItem::today), "Today", "sun.max"},
        {SidebarItem(SidebarItem::recent), "Recent", "clock"},
        {SidebarItem(SidebarItem::reading), "Reading", "book"},
        {SidebarItem(SidebarItem::archive), "Archive", "archivebox"},
        {SidebarItem(SidebarItem::trash), "Trash", "trash"},
        {SidebarItem::makeTag("project/client-a"), "client-a", "number"},
        {SidebarItem::makeTag("/"), "/", "number"},
        {SidebarItem::makeTag(""), "", "number"},
        {SidebarItem::makeFolder(""), "Notes", "folder"},
        {SidebarItem::makeFolder("x"), "x", "folder"},
        {SidebarItem::makeFolder("x/y/"), "y", "folder"},
        {SidebarItem::makeFolder("Work/2024/"), "2024", "folder"},
        {SidebarItem::makeFolder("///"), "///", "folder"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.item.title(), QString::fromUtf8(c.title)) << c.item.text().toStdString();
        EXPECT_EQ(c.item.icon(), QString::fromUtf8(c.icon));
    }
}

TEST(SortOrder, RawValuesAndLabels)
{
    // Asserted rather than expected, because the next lines index into the list.
    ASSERT_EQ(SortOrder::allCases().size(), 3);
    EXPECT_EQ(SortOrder::allCases()[0].label(), "Date Edited");
    EXPECT_EQ(SortOrder::allCases()[1].label(), "Date Created");
    EXPECT_EQ(SortOrder::allCases()[2].label(), "Title");
    EXPECT_EQ(SortOrder::fromRawValue("title"), SortOrder(SortOrder::title));
    // An unknown raw value, the empty one included, gives no value instead of falling back to a
    // default order.
    EXPECT_FALSE(SortOrder::fromRawValue("Modified").has_value());
    EXPECT_FALSE(SortOrder::fromRawValue("").has_value());
    EXPECT_EQ(SortOrder(SortOrder::created).id(), "created");
}

TEST(TreeNode, BuildsSortedNestedNodes)
{
    EXPECT_TRUE(TreeNode::build({}).isEmpty());
    // Paths without a non-empty part make no node.
    EXPECT_TRUE(TreeNode::build({"", "/"}).isEmpty());

    // "a" comes both as the parent of "a/x" and as a path of its own, after its child, and must
    // still end up as one node.
    const QList<TreeNode> tree = TreeNode::build({"b", "a/x", "a"});
    ASSERT_EQ(tree.size(), 2);
    EXPECT_EQ(tree[0], (TreeNode{"a", "a", {TreeNode{"a/x", "x", {}}}}));
    EXPECT_EQ(tree[1], (TreeNode{"b", "b", {}}));

    // Empty parts are dropped before ids are formed, so the ids don't depend on stray slashes.
    EXPECT_EQ(TreeNode::build({"/a//b/"}), TreeNode::build({"a/b"}));
    const QList<TreeNode> chain = TreeNode::build({"a/b/c"});
    ASSERT_EQ(chain.size(), 1);
    // The parents "a" and "a/b" weren't given; they are made on the way, and each id is the full
    // path from the root.
    EXPECT_EQ(chain[0].children[0].children[0].id, "a/b/c");

    EXPECT_EQ(TreeNode::build({"B", "b"}).size(), 2);
    const QList<TreeNode> ordered = TreeNode::build({"Project 10", "Project 9", "Banana", "apple"});
    QStringList names;
    for (const TreeNode &n : ordered)
        names << n.name;
    // Names sort without regard to case and with numbers by value. Plain character order would
    // give "Banana", "Project 10", "Project 9", "apple".
    EXPECT_EQ(names, QStringList({"apple", "Banana", "Project 9", "Project 10"}));
    // Naming "a" explicitly leaves no trace in the node, so both builds must hash alike.
    EXPECT_EQ(qHash(tree[0]), qHash(TreeNode::build({"a/x"})[0]));
}

// Composed and decomposed spellings of a name are one node, whatever order they come in.
TEST(TreeNode, MergesCanonicallyEquivalentNames)
{
    const QString composed = QString::fromUtf8("Caf\u00e9"), decomposed = QString::fromUtf8("Cafe\u0301");
    const QList<TreeNode> one = TreeNode::build({composed + "/x", decomposed + "/y", decomposed});
    const QList<TreeNode> other = TreeNode::build({decomposed + "/y", decomposed, composed + "/x"});
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one, other);
    EXPECT_EQ(one[0].children.size(), 2);
    // "y" was given under the decomposed spelling, yet its id has to begin with the one spelling
    // the merged parent carries; otherwise parent and child ids wouldn't match.
    EXPECT_EQ(one[0].children[1].id, one[0].name + "/y");
    EXPECT_EQ(TreeNode::build({composed, QString::fromUtf8("CAF\u00c9")}).size(), 2); // case still counts
}
