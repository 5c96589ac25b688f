#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// What happened to the lines of a note between two versions of its text, by line key: to-do
// lines added, ticked off, unticked or edited, other lines edited, and lines removed. A line key
// is how a line is recognised across versions (a to-do's text without box and markers; any other
// line without its block prefix and bold marks). Pure, safe on any thread.
struct LineChanges
{
    QStringList added;
    QStringList completed;
    QStringList reopened;
    QStringList edited;
    QStringList removed;

    LineChanges() = default;
    LineChanges(const QString &oldText, const QString &newText);

    bool isEmpty() const
    {
        return added.isEmpty() && completed.isEmpty() && reopened.isEmpty() && edited.isEmpty() && removed.isEmpty();
    }
    friend bool operator==(const LineChanges &, const LineChanges &) = default;

    struct Task
    {
        QString text;
        bool done = false;
        QString raw;
    };
    // None when the line is no to-do line.
    static std::optional<Task> task(const QString &line);
    // The key of any line; none when it is empty.
    static std::optional<QString> key(const QString &line);
};
