#pragma once

#include <QString>

#include "platform/Result.h"

// A folder of the application's own that no other user may enter or change (the support folder,
// the runtime folder, the cache). A missing one is made, with its missing parents; an existing one
// must be a folder owned by this user (or a link of this user's to one). Either way it is left
// with mode 0700, whatever it had. Refused with the reason otherwise, the folder left as it is.
class PrivateFolder
{
public:
    static Result<void> ensure(const QString &path);
};
