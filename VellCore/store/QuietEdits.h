#pragma once

#include <QDateTime>
#include <QTimer>
#include <functional>
#include <optional>

// The store's announcement of a change to its views, held back while the user types: views that
// redraw on it then do so at most once per pause in typing, and at least once a second while it
// goes on.
class QuietEdits
{
public:
    explicit QuietEdits(std::function<void()> announce);

    // After a change: announces now, or notes the announcement while a keystroke edit runs.
    void changed();
    // Runs one keystroke edit and schedules whatever it held back.
    void whileTyping(const std::function<void()> &edit);
    // Makes a held-back announcement now.
    void flush();
    // True while the announcement held back by typing is made on its own, from the pause or the
    // hold's end: views may then follow it right after the key's paint instead of within it.
    bool announcingHeld() const { return m_announcingHeld; }

private:
    std::function<void()> m_announce;
    int m_depth = 0; // keystroke edits in progress
    bool m_pending = false;
    QTimer m_flush;
    std::optional<QDateTime> m_since; // when the first announcement was held back
    bool m_announcingHeld = false;
};
