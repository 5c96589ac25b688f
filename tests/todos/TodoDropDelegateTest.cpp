#include <gtest/gtest.h>

#include "TestSupport.h"
#include "todos/TodoDropDelegate.h"
#include "todos/TodoGroups.h"

namespace {
using Position = TaskMove::Position;

struct DropFixture
{
    // notes must stay declared before groups, which is built from it.
    QList<Note> notes{
        Note(QUuid::createUuid(), QStringLiteral("- [ ] a\n- [ ] b\n- [ ] c\n"), QDateTime::currentDateTime()),
        Note(QUuid::createUuid(), QStringLiteral("- [ ] other\n"), QDateTime::currentDateTime())};
    TodoGroups groups{notes};
    std::optional<TodoItem> dragging;
    std::optional<TodoDropTarget> target;
    QList<std::tuple<QString, QString, Position>> performed;

    // line must be a to-do line of that note, as the optional is dereferenced.
    TodoItem item(int note, int line) const { return *groups.item(notes[note].id(), line); }
    TodoDropDelegate delegate(int note, int line, double height = 40)
    {
        return TodoDropDelegate(item(note, line), height, &dragging, &target,
                                [this](const TodoItem &d, const TodoItem &r, Position p) {
                                    performed.append({d.id(), r.id(), p});
                                });
    }
};
} // namespace

TEST(TodoDropDelegate, PointerHeightPicksBeforeInsideOrAfter)
{
    struct Case
    {
        double y, height;
        Position expected;
    };
    // The bounds fit 30% and 70% of the height, with the bounds themselves counted as inside: 12
    // and 28 for a row 40 high, 9 and 21 for one 30 high.
    const QList<Case> cases = {{11, 40, Position::before},  {12, 40, Position::inside},  {28, 40, Position::inside},
                               {28.5, 40, Position::after}, {8.9, 30, Position::before}, {21.1, 30, Position::after}};
    for (const Case &c : cases)
        EXPECT_EQ(TodoDropDelegate::position(c.y, c.height), c.expected) << c.y << " of " << c.height;
}

TEST(TodoDropDelegate, TargetFollowsThePointerWithinOneNote)
{
    DropFixture f;
    auto overB = f.delegate(0, 1);
    // Nothing dragged from the pane (text from elsewhere): refused, nothing marked.
    EXPECT_EQ(overB.dropUpdated(5), TodoDropDelegate::Proposal::forbidden);
    EXPECT_FALSE(overB.performDrop(5));
    EXPECT_FALSE(f.target);

    // overB was made before this and still sees the dragged item, because it holds a pointer to
    // it.
    f.dragging = f.item(0, 0);
    EXPECT_EQ(f.delegate(0, 0).dropUpdated(20), TodoDropDelegate::Proposal::forbidden) << "its own row";
    EXPECT_EQ(f.delegate(1, 0).dropUpdated(20), TodoDropDelegate::Proposal::forbidden) << "another note";
    EXPECT_FALSE(f.target);

    EXPECT_EQ(overB.dropUpdated(5), TodoDropDelegate::Proposal::move);
    EXPECT_EQ(f.target, (TodoDropTarget{f.item(0, 1).id(), Position::before}));
    overB.dropUpdated(35);
    EXPECT_EQ(f.target->position, Position::after);

    // Moving on to C before B's exit arrives: B's exit leaves C's mark alone.
    auto overC = f.delegate(0, 2);
    overC.dropUpdated(20);
    overB.dropExited();
    EXPECT_EQ(f.target, (TodoDropTarget{f.item(0, 2).id(), Position::inside}));

    EXPECT_TRUE(overC.performDrop(20));
    ASSERT_EQ(f.performed.size(), 1);
    EXPECT_EQ(f.performed[0], std::make_tuple(f.item(0, 0).id(), f.item(0, 2).id(), Position::inside));
    // A drop clears both shared values, so no mark or dragged row is left over.
    EXPECT_FALSE(f.target);
    EXPECT_FALSE(f.dragging);
}
