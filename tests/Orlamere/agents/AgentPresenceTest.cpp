// The presence view beside a note: who is there, how many more, and what each one does.
#include <gtest/gtest.h>

#include "agents/AgentAvatar.h"
#include "agents/AgentPresence.h"
#include "agents/AgentSessions.h"
#include "platform/Clock.h"

namespace AS = AgentSessions;

namespace {

class PresenceTest : public ::testing::Test
{
protected:
    QUuid note = QUuid::createUuid();
    QUuid other = QUuid::createUuid();

    void SetUp() override { AS::resetForTesting(); }
    void TearDown() override
    {
        AS::resetForTesting();
        Clock::reset();
    }
    void session(int id, const QString &agent, const QString &name)
    {
        AS::Session s;
        s.id = id;
        s.agent = agent;
        s.name = name;
        s.started = s.lastActive = Clock::now().addSecs(-1000);
        AS::sessions().insert(id, s);
    }
};

} // namespace

TEST_F(PresenceTest, ShowsWhoIsThereAndWhatTheyDo)
{
    AgentPresence view(nullptr, 13, true);
    view.setNote(note);
    EXPECT_TRUE(view.present().isEmpty());
    EXPECT_EQ(view.height(), 0);

    session(1, "Claude Code", "alpha");
    // Working on a to-do here, and on one elsewhere that sorts after it.
    AS::claims().insert(AS::claimKey(note, "k1"), AS::Claim{1, note, "fix login", "Here"});
    AS::claims().insert(AS::claimKey(other, "k2"), AS::Claim{1, other, "write tests", "There"});
    session(2, "Codex", "beta");
    AS::visits()[2].insert(note, Clock::now().addSecs(-120));
    AS::announce();
    ASSERT_EQ(view.present().size(), 2);
    EXPECT_EQ(view.tooltipText(), "alpha (Claude Code): working on \u201Cfix login\u201D\nbeta (Codex): reading");
    EXPECT_EQ(view.accessibleName(), "Agents here: alpha, beta");

    // A visit older than five minutes leaves at the next refresh without any event.
    Clock::setFixedNow(Clock::now().addSecs(181));
    view.refresh();
    EXPECT_EQ(view.present().size(), 1);

    for (int i = 3; i <= 6; ++i) {
        session(i, "Agent", QStringLiteral("s%1").arg(i));
        AS::visits()[i].insert(note, Clock::now());
    }
    AS::announce();
    EXPECT_EQ(view.present().size(), 5);
    EXPECT_GT(view.width(), 13 + 2 * 9); // three avatars and the count "+2"
}

TEST(AgentAvatarLook, BrandColoursAndInitials)
{
    EXPECT_EQ(AgentAvatar::background("Claude Code"), QColor::fromRgbF(0.851f, 0.467f, 0.341f));
    EXPECT_EQ(AgentAvatar::background("Codex CLI"), QColor::fromRgbF(0.06f, 0.06f, 0.06f));
    // Unbranded agents keep one colour of their own.
    EXPECT_EQ(AgentAvatar::background("Gemini"), AgentAvatar::background("gemini"));
    const QImage drawn = AgentAvatar::pixmap("Claude Code", 20).toImage();
    EXPECT_EQ(drawn.pixelColor(0, 0).alpha(), 0); // outside the circle
    EXPECT_EQ(drawn.pixelColor(3, 10).rgb(), QColor::fromRgbF(0.851f, 0.467f, 0.341f).rgb());
}
