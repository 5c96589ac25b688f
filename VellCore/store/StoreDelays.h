#pragma once

#include <chrono>

// How long the store lets things settle before it acts, in one place.
namespace StoreDelay {
using namespace std::chrono_literals;

// A save follows the last change of a note's text after a pause; the synced library waits longer,
// since each of its saves is also a sync.
inline constexpr std::chrono::milliseconds save = 600ms;
inline constexpr std::chrono::milliseconds syncedSave = 1500ms;
// While changes keep coming without that pause, a note with unsaved edits is still written at
// least this often: typing on for a minute never leaves the minute off the disk.
inline constexpr std::chrono::milliseconds saveCap = 5000ms;
// A failed write is tried again after this, edit or not.
inline constexpr std::chrono::milliseconds saveRetry = 2000ms;
// The full-text index follows the note list.
inline constexpr std::chrono::milliseconds indexUpdate = 800ms;
// The first index warm-up waits for the launch to settle.
inline constexpr std::chrono::milliseconds indexWarmUp = 2000ms;
// A large folder's first notes are listed before the rest is read: the rest waits for the list at
// most this long.
inline constexpr std::chrono::milliseconds firstListWait = 1000ms;
// The launch snapshot follows a burst of changes.
inline constexpr std::chrono::milliseconds snapshot = 3000ms;
// While the user types, change announcements wait this long after a keystroke, and no longer than
// typingMaxHold after the first one held back.
inline constexpr std::chrono::milliseconds typingHold = 300ms;
inline constexpr std::chrono::milliseconds typingMaxHold = 1000ms;
// A last folder that is missing at launch (an unmounted disk) is tried again for a minute.
inline constexpr std::chrono::milliseconds missingFolderRetry = 3000ms;
inline constexpr int missingFolderAttempts = 20;
// An open folder: the watcher's latency, the rescan that catches what the watcher missed, and the
// check for files still downloading.
inline constexpr std::chrono::milliseconds watcherLatency = 400ms;
inline constexpr std::chrono::milliseconds rescanInterval = 30s;
inline constexpr std::chrono::milliseconds downloadCheck = 5s;
} // namespace StoreDelay
