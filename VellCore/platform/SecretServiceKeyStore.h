#pragma once

#include "platform/KeyStore.h"

#include <chrono>

// The desktop's Secret Service (GNOME Keyring, KWallet, KeePassXC …) through qtkeychain. The
// client delivers a job's last events on the application's own thread after the job reported its
// end, so every job is started there, and runs there without anyone waiting: a caller on another
// thread waits for the answer, within a bound. The main thread never waits for the keyring; it
// asks through lookupLater() and replaceLater(). Nothing ever falls back to a plain file.
class SecretServiceKeyStore final : public KeyStore
{
public:
    // How long a caller waits for an answer: while no keyring owns its name on the bus (the bus
    // may be starting one), and once one does.
    static constexpr std::chrono::milliseconds startBound{3000};
    static constexpr std::chrono::milliseconds answerBound{10000};

    // Other bounds: tests.
    explicit SecretServiceKeyStore(std::chrono::milliseconds startBound = SecretServiceKeyStore::startBound,
                                   std::chrono::milliseconds answerBound = SecretServiceKeyStore::answerBound);
    ~SecretServiceKeyStore() override;

    Lookup lookup(const QString &service, const QString &account, bool synchronizable) override;
    bool add(const QString &service, const QString &account, const QByteArray &data, const QString &label,
             bool synchronizable) override;
    bool replace(const QString &service, const QString &account, const QByteArray &data) override;
    void whenAnswering(QObject *context, std::function<void()> then) override;

    class Keyring; // the side on the main thread

private:
    enum class Op { read, add, replace };
    Lookup call(Op op, const QString &service, const QString &account, const QByteArray &data);

    std::shared_ptr<Keyring> m_keyring;
};
