// The roster in the real window: "@" right after a list marker offers the names used in the
// library, the agents of live sessions and the built-in coding agents.
#include <QTest>
#include <gtest/gtest.h>

#include "StoreWindow.h"
#include "agents/base/AgentBrand.h"
#include "agents/base/AgentSessions.h"
#include "editor/EditorColumn.h"
#include "editor/MarkdownTextView.h"
#include "platform/Clock.h"
#include "schedule/SchedulePicker.h"

TEST(AgentRoster, AtAfterAListMarkerOffersTheKnownNames)
{
    AgentAssignees::resetForTesting();
    AgentSessions::resetForTesting();
    const QString root = testFolder();
    VellTest::writeFile(root + "/Plan.md", "# Plan\n\n- [ ] @comet review\n- [ ] @comet ship\n- [ ] @Ann call\n");
    VellTest::writeFile(root + "/Old.md", "# Old\n- [ ] @zed gone\n");
    StoreWindow w;
    w.openFolder(root);
    w.store.trash(w.store.noteTitled("Old")->id());
    AgentSessions::Session s;
    s.id = 7;
    s.agent = "Gemini";
    s.name = "gemini-1";
    s.started = s.lastActive = Clock::now();
    AgentSessions::sessions().insert(s.id, s);
    s.id = 8;
    s.agent = "Claude Code"; // "@claude code" would not write this name
    AgentSessions::sessions().insert(s.id, s);
    w.show();

    w.view->setSelection(w.store.noteTitled("Plan")->id());
    StoreWindow::settle();
    auto *text = w.view->panes().editorColumn->findChild<MarkdownTextView *>();
    ASSERT_NE(text, nullptr);
    text->setFocus();
    text->setSelection({text->plainText().size(), 0});
    QTest::keyClicks(text, "- @");
    SchedulePickerController &picker = text->schedulePicker();
    ASSERT_TRUE(picker.isVisible());
    const auto offered = [&] {
        QStringList names;
        for (const ScheduleOption &o : picker.model()->options)
            if (o.title.startsWith("Assign to "))
                names << o.title.mid(10);
        return names;
    };
    // The picker shows the first four: the names in use, most used first, then the sessions'.
    EXPECT_EQ(offered(), QStringList({"Comet", "Ann", "Gemini", "Claude"}));
    // The built-in agents follow, reached by typing.
    QTest::keyClicks(text, "cod");
    EXPECT_EQ(offered().value(0), "Codex");
    QTest::keyClick(text, Qt::Key_Tab);
    EXPECT_TRUE(text->plainText().endsWith("- [ ] @codex ")) << text->plainText().toStdString();
    AgentSessions::resetForTesting();
    AgentAssignees::resetForTesting();
}
