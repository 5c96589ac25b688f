#pragma once

#include <QString>
#include <optional>

// Live agent sessions. For now only the label under which a request's session is recorded.
namespace AgentSessions {

// The lower-case slug of a session name: runs of anything but a-z and 0-9 become one "-", none at
// either end, then the first 48 characters; none when nothing is left.
std::optional<QString> sessionKey(const std::optional<QString> &name);

} // namespace AgentSessions
