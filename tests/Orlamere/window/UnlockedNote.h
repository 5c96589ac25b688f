#pragma once

#include <QUuid>

#include "TestSupport.h"
#include "notes/LockManager.h"
#include "platform/DeviceAuth.h"
#include "platform/KeyStore.h"
#include "platform/MemoryKeyStore.h"
#include "store/NoteStore.h"

// A note locked and left unlocked, in the shared store the lock manager writes to: a folder
// library at `root` holding one file. Everything is locked again and the authenticator reset
// when it goes.
struct UnlockedNote
{
    NoteStore &store = NoteStore::shared();
    QUuid id;

    // False (with the test's failure) when the note couldn't be locked.
    bool open(const QString &root, const QByteArray &text)
    {
        KeyStore::setShared(std::make_shared<MemoryKeyStore>());
        DeviceAuth::setAuthenticator(
            [](const QString &, DeviceAuth::Completion done) { done(DeviceAuth::Outcome::Succeeded); });
        VellTest::writeFile(root + "/Note.md", text);
        store.openFolder(root);
        if (!VellTest::waitFor([&] { return !store.isLoading(); }) || store.notes().isEmpty())
            return false;
        id = store.notes().at(0).id();
        LockManager::shared().lock(*store.note(id));
        return VellTest::waitFor([&] { return store.note(id)->isLocked(); }) && LockManager::shared().isUnlocked(id);
    }
    ~UnlockedNote()
    {
        LockManager::shared().lockAll();
        DeviceAuth::reset();
    }
};
