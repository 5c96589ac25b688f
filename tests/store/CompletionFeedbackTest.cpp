/*
 * Runs the feedback for a completed to-do with a counting sound player and a coach that records
 * what it is told, so both can be checked without a sound. The fixture installs these hooks before
 * each test and clears them afterwards, as they are static and would outlive it. One test changes
 * the sound setting between calls to done(), the other reaches done() from a click, a key press
 * and a timer.
 */
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/Defaults.h"
#include "store/CompletionFeedback.h"
#include "theme/Prefs.h"

namespace {
class CompletionFeedbackTest : public ::testing::Test
{
protected:
    int sounds = 0;
    QStringList events;
    QStringList uses;

    void SetUp() override
    {
        CompletionFeedback::setSoundPlayer([this] { ++sounds; });
        CompletionFeedback::setCoach(
            {[this](const QString &e) { events << e; },
             [this](const QString &command, bool keyboard, const QString &title, const QStringList &keys) {
                 uses << QStringLiteral("%1 %2 %3 %4")
                             .arg(command, keyboard ? "keyboard" : "mouse", title, keys.join('+'));
             }});
    }
    // The hooks capture this fixture, so they have to go before it is destroyed; the stored
    // setting goes too, or it would reach later tests.
    void TearDown() override
    {
        CompletionFeedback::setSoundPlayer({});
        CompletionFeedback::setCoach({});
        Defaults::standard().remove(Prefs::completionSound);
    }
};
} // namespace

TEST_F(CompletionFeedbackTest, TheSoundFollowsItsSettingAndTheCoachAlwaysHears)
{
    CompletionFeedback::done();
    EXPECT_EQ(sounds, 1);
    Defaults::standard().setString(Prefs::completionSound, "no");
    CompletionFeedback::done();
    EXPECT_EQ(sounds, 2); // only a stored false silences it
    Defaults::standard().setBool(Prefs::completionSound, false);
    CompletionFeedback::done();
    EXPECT_EQ(sounds, 2);
    EXPECT_EQ(events, QStringList({"todoCompleted", "todoCompleted", "todoCompleted"}));
}

TEST_F(CompletionFeedbackTest, AClickOrAKeyCountsAsUsingTheTickCommandATimerDoesNot)
{
    QPushButton box;
    box.resize(40, 40);
    box.show();
    QObject::connect(&box, &QPushButton::clicked, [] { CompletionFeedback::done(); });
    QTest::mouseClick(&box, Qt::LeftButton);
    box.setFocus();
    QTest::keyClick(&box, Qt::Key_Space);
    // No click or key is being handled when the timer fires, so the coach gets a third event but
    // no third use.
    QTimer::singleShot(20, [] { CompletionFeedback::done(); });
    // A loaded machine may run the timer late: wait for it rather than for a fixed time.
    EXPECT_TRUE(VellTest::waitFor([this] { return events.size() == 3; }));
    EXPECT_EQ(uses, QStringList({"tick mouse Tick a to-do Ctrl+Return", "tick keyboard Tick a to-do Ctrl+Return"}));
}
