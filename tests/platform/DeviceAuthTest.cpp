/*
 * Drives DeviceAuth::authenticate with a scripted password prompt and password check in place of
 * the real ones, and tries the real PAM check apart from that. The completion may arrive later, so
 * the helper waits for it and then lingers to count repeats. Prompt, check and authenticator are
 * set process-wide, so the fixture resets them after each test.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/DeviceAuth.h"

#include <QStringList>

namespace {

struct AuthRun
{
    std::optional<DeviceAuth::Outcome> outcome;
    int calls = 0;
};

AuthRun authenticate()
{
    AuthRun run;
    DeviceAuth::authenticate("unlock “Plans”", [&run](DeviceAuth::Outcome o) {
        run.outcome = o;
        ++run.calls;
    });
    VellTest::waitFor([&] { return run.outcome.has_value(); });
    VellTest::spin(std::chrono::milliseconds(20)); // a second completion would show here
    return run;
}

class DeviceAuthTest : public ::testing::Test
{
protected:
    void TearDown() override { DeviceAuth::reset(); }
};

} // namespace

TEST_F(DeviceAuthTest, WithoutAPromptAuthenticationIsUnavailable)
{
    const AuthRun run = authenticate();
    EXPECT_EQ(run.outcome, DeviceAuth::Outcome::Unavailable);
    EXPECT_EQ(run.calls, 1);
}

TEST_F(DeviceAuthTest, PromptsUntilThePasswordIsRightOrAttemptsRunOut)
{
    struct Case
    {
        QStringList typed; // "" = cancel
        DeviceAuth::Outcome outcome;
        int prompts;
    };
    // A cancel ends the exchange at once instead of leading to another try: "wrong" then "" makes
    // two prompts. In the last row the right password is fourth, so failure is expected as long as
    // kAttempts is below four.
    const Case cases[] = {
        {{"secret"}, DeviceAuth::Outcome::Succeeded, 1},
        {{"wrong", "secret"}, DeviceAuth::Outcome::Succeeded, 2},
        {{"wrong", ""}, DeviceAuth::Outcome::Failed, 2},
        {{""}, DeviceAuth::Outcome::Failed, 1},
        {{"a", "b", "c", "secret"}, DeviceAuth::Outcome::Failed, DeviceAuth::kAttempts},
    };
    for (const Case &c : cases) {
        QStringList reasons;
        QList<bool> retries;
        int prompted = 0;
        // These handlers capture the variables of this turn by reference, so each turn installs
        // its own.
        DeviceAuth::setPasswordPrompt([&](const QString &reason, bool retry) -> std::optional<QString> {
            reasons << reason;
            retries << retry;
            // Past the end of the script value() gives an empty string, which reads as a cancel;
            // an extra prompt then shows up in the count.
            const QString typed = c.typed.value(prompted++);
            return typed.isEmpty() ? std::nullopt : std::optional(typed);
        });
        QStringList users;
        DeviceAuth::setPasswordCheck([&](const QString &user, const QString &password) {
            users << user;
            return password == "secret";
        });
        const AuthRun run = authenticate();
        EXPECT_EQ(run.outcome, c.outcome) << c.typed.join(",").toStdString();
        EXPECT_EQ(run.calls, 1);
        EXPECT_EQ(prompted, c.prompts) << c.typed.join(",").toStdString();
        EXPECT_EQ(reasons.value(0), "unlock “Plans”");
        EXPECT_FALSE(retries.value(0));
        // Only a second prompt has a retry flag to check; value(1) on a shorter list would give
        // false.
        if (retries.size() > 1) {
            EXPECT_TRUE(retries.value(1));
        }
        for (const QString &u : users)
            EXPECT_EQ(u, DeviceAuth::currentUser());
    }
}

TEST_F(DeviceAuthTest, AnInstalledAuthenticatorReplacesTheExchange)
{
    // Completes inside the call itself, before the helper starts to wait.
    DeviceAuth::setAuthenticator(
        [](const QString &, DeviceAuth::Completion done) { done(DeviceAuth::Outcome::Failed); });
    EXPECT_EQ(authenticate().outcome, DeviceAuth::Outcome::Failed);
}

// The real PAM stack refuses a wrong password for the user running the test (after PAM's delay).
TEST_F(DeviceAuthTest, PamRefusesAWrongPassword)
{
    ASSERT_FALSE(DeviceAuth::currentUser().isEmpty());
    EXPECT_FALSE(DeviceAuth::verifyPassword(DeviceAuth::currentUser(), "definitely not the password 7f3a"));
    EXPECT_FALSE(DeviceAuth::verifyPassword(DeviceAuth::currentUser(), QString()));
    EXPECT_FALSE(DeviceAuth::verifyPassword(QString(), "x"));
}
