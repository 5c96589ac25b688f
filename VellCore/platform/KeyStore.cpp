#include "platform/KeyStore.h"

#include "platform/SecretServiceKeyStore.h"

namespace {
std::shared_ptr<KeyStore> &current()
{
    static std::shared_ptr<KeyStore> store;
    return store;
}
} // namespace

KeyStore &KeyStore::shared()
{
    if (!current())
        current() = std::make_shared<SecretServiceKeyStore>();
    return *current();
}

void KeyStore::setShared(std::shared_ptr<KeyStore> store)
{
    current() = std::move(store);
}
