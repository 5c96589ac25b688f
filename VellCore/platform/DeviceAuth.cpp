/*
 * Runs the password exchange as a chain of attempts. authenticate() hands over to an installed
 * authenticator, or starts attempt(), which prompts on the calling thread, checks the password on
 * a worker and returns through a future watcher to finishAttempt(), which reports the outcome or
 * starts the next attempt. The installed callbacks sit in one unlocked Hooks object, so they are
 * to be set and used on the main thread.
 */
#include "platform/DeviceAuth.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QPointer>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <security/pam_appl.h>
#include <unistd.h>

#include "platform/Workers.h"

namespace {

struct Hooks
{
    DeviceAuth::PasswordPrompt prompt;
    DeviceAuth::PasswordCheck check;
    DeviceAuth::Authenticator authenticator;
};

Hooks &hooks()
{
    static Hooks h;
    return h;
}

void wipe(QByteArray &bytes)
{
    // Writes through a volatile pointer can't be dropped by the compiler as useless, though
    // nothing reads the bytes afterwards.
    volatile char *p = bytes.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        p[i] = 0;
}

void wipe(QString &text)
{
    text.fill(QChar(0));
    text.clear();
}

// Answers PAM's password prompts with the typed password; any other question (a user name, a
// one-time code) can't be answered here and ends the exchange.
int converse(int count, const pam_message **messages, pam_response **responses, void *data)
{
    if (count <= 0 || count > PAM_MAX_NUM_MSG)
        return PAM_CONV_ERR;
    // PAM frees the array and each reply with free(), hence calloc and strdup. The zeroed entries
    // leave resp null for messages that need no answer.
    auto *replies = static_cast<pam_response *>(std::calloc(size_t(count), sizeof(pam_response)));
    if (!replies)
        return PAM_BUF_ERR;
    const char *password = static_cast<const char *>(data);
    for (int i = 0; i < count; ++i) {
        switch (messages[i]->msg_style) {
        case PAM_PROMPT_ECHO_OFF:
            replies[i].resp = strdup(password);
            if (!replies[i].resp)
                goto fail;
            break;
        case PAM_ERROR_MSG:
        case PAM_TEXT_INFO: break;
        default: goto fail;
        }
    }
    *responses = replies;
    return PAM_SUCCESS;
// PAM takes over the replies only on success, so those made so far are released here; a null resp
// marks an entry never filled.
fail:
    for (int i = 0; i < count; ++i) {
        if (replies[i].resp) {
            std::memset(replies[i].resp, 0, std::strlen(replies[i].resp));
            std::free(replies[i].resp);
        }
    }
    std::free(replies);
    return PAM_CONV_ERR;
}

void attempt(const QString &reason, DeviceAuth::Completion done, int number);

// With kAttempts at 3, a wrong password in attempts 1 and 2 prompts again, and one in attempt 3
// reports Failed. A cancelled prompt never gets here: attempt() ends the exchange itself.
void finishAttempt(const QString &reason, DeviceAuth::Completion done, int number, bool passed)
{
    if (passed)
        done(DeviceAuth::Outcome::Succeeded);
    else if (number < DeviceAuth::kAttempts)
        attempt(reason, std::move(done), number + 1);
    else
        done(DeviceAuth::Outcome::Failed);
}

void attempt(const QString &reason, DeviceAuth::Completion done, int number)
{
    std::optional<QString> typed = hooks().prompt(reason, number > 1);
    if (!typed) {
        done(DeviceAuth::Outcome::Failed);
        return;
    }
    // Copied here, as is the user name, so that the worker doesn't touch the shared hooks.
    const DeviceAuth::PasswordCheck check = hooks().check;
    const QString user = DeviceAuth::currentUser();
    QString password = std::move(*typed);
    wipe(*typed);
    auto *watcher = new QFutureWatcher<bool>();
    // Connected before setFuture() so that a quick result isn't missed. The slot runs on the
    // watcher's thread, which needs an event loop, and deleteLater() is used because the watcher
    // is still emitting.
    QObject::connect(watcher, &QFutureWatcher<bool>::finished, watcher, [=]() {
        const bool passed = watcher->result();
        watcher->deleteLater();
        finishAttempt(reason, done, number, passed);
    });
    watcher->setFuture(Workers::general().run([check, user, password]() mutable {
        const bool passed = check ? check(user, password) : DeviceAuth::verifyPassword(user, password);
        wipe(password);
        return passed;
    }));
    wipe(password);
}

} // namespace

QString DeviceAuth::currentUser()
{
    const passwd *entry = getpwuid(getuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

bool DeviceAuth::verifyPassword(const QString &user, const QString &password)
{
    if (user.isEmpty() || password.isEmpty())
        return false;
    const QByteArray name = user.toLocal8Bit();
    QByteArray secret = password.toUtf8();
    // PAM keeps this pointer to the password for its callbacks, so secret must stay unchanged
    // until pam_end().
    const pam_conv conversation{&converse, secret.data()};
    pam_handle_t *handle = nullptr;
    int status = pam_start(serviceName(), name.constData(), &conversation, &handle);
    if (status == PAM_SUCCESS)
        status = pam_authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    // The password alone is not enough when the account itself is closed (expired, locked).
    if (status == PAM_SUCCESS) {
        const int account = pam_acct_mgmt(handle, PAM_SILENT);
        // An account whose password is due for a change still passes, since the password typed was
        // the right one.
        status = account == PAM_NEW_AUTHTOK_REQD ? PAM_SUCCESS : account;
    }
    if (handle)
        pam_end(handle, status);
    wipe(secret);
    return status == PAM_SUCCESS;
}

void DeviceAuth::setPasswordPrompt(PasswordPrompt prompt)
{
    hooks().prompt = std::move(prompt);
}
void DeviceAuth::setPasswordCheck(PasswordCheck check)
{
    hooks().check = std::move(check);
}
void DeviceAuth::setAuthenticator(Authenticator authenticator)
{
    hooks().authenticator = std::move(authenticator);
}

// Drops the prompt too: authenticate() then reports Unavailable until a prompt or an authenticator
// is installed again.
void DeviceAuth::reset()
{
    hooks() = Hooks();
}

void DeviceAuth::authenticate(const QString &reason, Completion done)
{
    if (hooks().authenticator) {
        hooks().authenticator(reason, std::move(done));
        return;
    }
    if (!hooks().prompt) {
        done(Outcome::Unavailable);
        return;
    }
    attempt(reason, std::move(done), 1);
}
