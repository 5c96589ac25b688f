#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "coach/Coach.h"

class NoteStore;

// What the coach teaches: both applications' lessons in teaching order (the desktop takes its own
// and the shared ones), the tests that find a skill already in the user's notes, the counters
// whose rise completes a lesson, and the welcome note to practise on. Texts name keys the way the
// shortcut table writes them. Main thread: everything reads the store when it runs.
class LessonCatalogue
{
public:
    static const QList<Coach::Lesson> &lessons();

    struct Counter
    {
        QString event; // sent when the count rises
        std::function<int(NoteStore &)> count;
    };
    // For "tick", "make", "date", "tag" and "link"; none for any other id.
    static std::optional<Counter> progressCounter(const QString &lessonId);

    // The counts the tests and counters compare, over the live notes.
    static int todoNotes(NoteStore &store);
    static int todos(NoteStore &store);
    static int doneTodos(NoteStore &store);
    static int datedTodos(NoteStore &store);
    static int linkingNotes(NoteStore &store);
    static int tagEntries(NoteStore &store);

    static inline const QString welcomeTitle = QStringLiteral("Meet Tobu");
    static const QString &welcomeText();
    // The same with its keys named ("{quickOpen}") rather than written.
    static const QString &welcomeTemplate();
};
