#pragma once

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QStringList>
#include <optional>

// How a coding agent looks wherever it is shown: an icon, a background colour and its index among
// the note-activity colours (people take 0 to 5).
struct AgentBrand
{
    QString icon;
    double red = 0, green = 0, blue = 0;
    int colorIndex = 0;

    static std::optional<AgentBrand> of(const QString &agent);
    QColor background() const { return QColor::fromRgbF(float(red), float(green), float(blue)); }
    // The icon from the core library's resources (":/AgentIcons/<icon>.png"); none when missing.
    std::optional<QImage> image() const;
    friend bool operator==(const AgentBrand &, const AgentBrand &) = default;
};

// The names a to-do can be assigned to: those the notes already use, most used first, then the
// agents of live sessions and the built-in coding agents; lower case, at most 12. The answer is
// kept for a minute. Main thread.
class Note;

namespace AgentAssignees {

inline const QStringList builtInAgents = {QStringLiteral("claude"), QStringLiteral("codex")};
constexpr int maxNames = 12;
constexpr int cacheSeconds = 60;

QStringList known(const QList<Note> &notes);
void resetForTesting();

} // namespace AgentAssignees
