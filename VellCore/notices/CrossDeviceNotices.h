#pragma once

class ReminderScheduler;

// What reaches the user from other devices and from people sharing folders, started once at
// launch on the shared objects: the notices of their changes, agents' questions and the answers,
// and the activity snapshot the agents here publish. Answers to those notifications come back
// through the scheduler, which owns the notification server's responses.
namespace CrossDeviceNotices {
void start(ReminderScheduler &scheduler);
} // namespace CrossDeviceNotices
