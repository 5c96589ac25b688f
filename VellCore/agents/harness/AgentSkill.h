#pragma once

#include <QString>
#include <optional>

// The skill text that teaches a coding agent to work in the user's notes through the companion;
// the harness setup installs it as each agent's "SKILL.md".
class AgentSkill
{
public:
    // Read afresh on every call; none when the resource is missing or is not UTF-8.
    static std::optional<QString> text();
    // The same for any file, so a test can point it at a broken one.
    static std::optional<QString> read(const QString &path);
};
