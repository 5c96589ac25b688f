#pragma once

#include "platform/KeyStore.h"

// The desktop's Secret Service (GNOME Keyring, KWallet, KeePassXC …) through qtkeychain. Calls
// are synchronous: they wait in a local event loop for the service's answer, on the main thread
// whichever thread asks. Nothing ever falls back to a plain file.
class SecretServiceKeyStore final : public KeyStore
{
public:
    std::optional<QByteArray> read(const QString &service, const QString &account, bool synchronizable) override;
    bool add(const QString &service, const QString &account, const QByteArray &data, const QString &label,
             bool synchronizable) override;
    bool replace(const QString &service, const QString &account, const QByteArray &data) override;

private:
    // The calls themselves, on the main thread.
    static std::optional<QByteArray> readHere(const QString &service, const QString &account);
    static bool addHere(const QString &service, const QString &account, const QByteArray &data);
    static bool replaceHere(const QString &service, const QString &account, const QByteArray &data);
};
