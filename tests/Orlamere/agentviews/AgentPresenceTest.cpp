// The presence view beside a note: who is there, how many more, and what each one does.
#include <gtest/gtest.h>

#include "agents/base/AgentSessions.h"
#include "agents/log/NoteActivity.h"
#include "agentviews/AgentAvatar.h"
#include "agentviews/AgentPresence.h"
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

TEST(AgentAvatarLook, BrandMarksColoursAndTheOpenAIRing)
{
    EXPECT_EQ(AgentAvatar::background("Claude Code"), QColor::fromRgbF(0.851f, 0.467f, 0.341f));
    EXPECT_EQ(AgentAvatar::background("Codex CLI"), QColor::fromRgbF(0.06f, 0.06f, 0.06f));
    // Agents without a brand take their name's colour among the people's activity colours.
    EXPECT_EQ(AgentAvatar::background("Gemini"), NoteActivity::palette().at(NoteActivity::colorIndex("Gemini")));

    const QColor claude = QColor::fromRgbF(0.851f, 0.467f, 0.341f);
    const QImage drawn = AgentAvatar::pixmap("Claude Code", 40).toImage();
    EXPECT_EQ(drawn.pixelColor(0, 0).alpha(), 0); // outside the circle
    EXPECT_EQ(drawn.pixelColor(4, 20).rgb(), claude.rgb()) << "the brand's colour outside the mark's square";
    EXPECT_EQ(drawn.pixelColor(20, 20).rgb(), QColor(Qt::white).rgb()) << "the mark's centre, in white";

    // An agent without a brand shows a white sparkle, not a letter.
    const QImage plain = AgentAvatar::pixmap("Gemini", 40).toImage();
    int white = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            white += plain.pixelColor(x, y).lightness() > 240 ? 1 : 0;
    EXPECT_GT(white, 20);

    // The note changes' faint ring: only around the near-black "openai" circle.
    const auto edge = [](const QString &agent, bool ring) {
        return AgentAvatar::pixmap(agent, 40, 1.0, ring).toImage().pixelColor(20, 0).lightness();
    };
    EXPECT_GT(edge("Codex", true), edge("Codex", false) + 10);
    EXPECT_EQ(edge("Claude", true), edge("Claude", false));
    EXPECT_EQ(edge("Gemini", true), edge("Gemini", false));
}
