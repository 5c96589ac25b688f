#pragma once

#include <QString>
#include <optional>

// The modal dialog in which the user types their login password to confirm a protected action.
class PasswordDialog
{
public:
    // Returns the typed password, or nothing when cancelled.
    static std::optional<QString> ask(const QString &reason, bool retry);

    // Makes this dialog the prompt of DeviceAuth.
    static void install();
};
