#pragma once

#include <QString>
#include <optional>

// The plug-in templates that the harness setup copies into coding agents' folders. They ship
// inside the core library, where no other program can read them, so they are copied out to a
// real folder that the setup can copy from.
class HarnessManifests
{
public:
    // The folder on disk ($XDG_CACHE_HOME/Orlamere/Harnesses) holding the shipped templates,
    // refreshed from the library on every call; none when the library holds no templates or the
    // folder cannot be written.
    static std::optional<QString> bundledFolder();
    // The same from any resource folder into any folder on disk.
    static std::optional<QString> extract(const QString &resourceFolder, const QString &folder);
};
