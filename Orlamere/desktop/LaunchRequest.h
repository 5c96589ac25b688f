#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// What a start of the application asks for: the folders, files and note links named on its
// command line and whether it starts in the background. A second start hands it to the running
// copy as one line of JSON; the first start opens it itself.
struct LaunchRequest
{
    // Absolute local paths and "vell-note:" links, in the order given.
    QStringList items;
    bool background = false;
    // Arguments that name neither a local path nor a note link, as given.
    QStringList refused;

    // The process's arguments without the program name; relative paths are taken from
    // `workingDirectory`. "-key value" pairs belong to the settings' argument domain and are
    // skipped; "-VellBackground" and "-VellDemo" stand alone; "--" ends the options.
    static LaunchRequest fromArguments(const QStringList &arguments, const QString &workingDirectory);

    QByteArray encode() const;
    // None when the line is not a request this application wrote.
    static std::optional<LaunchRequest> decode(const QByteArray &line);

    static bool isNoteLink(const QString &item);

    bool operator==(const LaunchRequest &) const = default;
};
