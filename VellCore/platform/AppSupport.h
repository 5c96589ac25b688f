#pragma once

#include <QString>

// The application's own folder ($XDG_DATA_HOME/Orlamere, private to the user) and the one-time
// take-over of the maker's earlier product (its settings and its built-in library file).
class AppSupport
{
public:
    // Runs the take-over once per process, then returns the folder.
    static QString directory();
    static void migrateIfNeeded();

    // $XDG_CACHE_HOME/Orlamere, made private when missing. Read afresh at each call, so that
    // tests, each with a home of its own, each get their own.
    static QString cacheDirectory();

    // Where the earlier product kept its settings and its library.
    static QString earlierSettingsPath();
    static QString earlierLibraryPath();

    static inline const QString migratedKey = QStringLiteral("migratedFromBrask");

    // The take-over itself, with every place named; directory() runs it once with the real ones.
    static void takeOver(class Defaults &defaults, const QString &folder, const QString &earlierSettings,
                         const QString &earlierLibrary);
};
