#pragma once

#include <QString>
#include <functional>
#include <optional>

// Asks the person at the computer to prove they are its user before a protected action (locking
// and unlocking notes): they type their own login password, which PAM checks.
//
// The PAM service is "login": every distribution ships it and its auth stack checks the user's
// own password (pam_unix through its setuid helper, so no privileges are needed). "other" would be
// wrong: several distributions make it deny everything.
class DeviceAuth
{
public:
    enum class Outcome {
        Succeeded,
        Failed, // wrong password or cancelled
        Unavailable, // no way to ask: no password prompt installed
    };
    using Completion = std::function<void(Outcome)>;

    // Shows a modal password prompt with the reason; `retry` is true after a wrong password.
    // Returns the password, or nothing when the user cancelled.
    using PasswordPrompt = std::function<std::optional<QString>(const QString &reason, bool retry)>;
    using PasswordCheck = std::function<bool(const QString &user, const QString &password)>;
    using Authenticator = std::function<void(const QString &reason, Completion done)>;

    static constexpr int kAttempts = 3;

    static const char *serviceName() { return "login"; }
    static QString currentUser();

    // Checks the user's password through PAM. Blocks (PAM delays failures by seconds), so the
    // application calls it off the main thread. Never logs the password.
    static bool verifyPassword(const QString &user, const QString &password);

    // The application installs the dialog; without one, authentication is unavailable.
    static void setPasswordPrompt(PasswordPrompt prompt);
    static void setPasswordCheck(PasswordCheck check); // tests; default verifyPassword
    static void setAuthenticator(Authenticator authenticator); // tests: replaces the whole exchange
    static void reset();

    // Main thread. Prompts (up to kAttempts times) and calls `done` once, on the main thread.
    static void authenticate(const QString &reason, Completion done);
};
