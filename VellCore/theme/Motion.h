#pragma once

#include <QEasingCurve>
#include <QString>
#include <optional>

class Defaults;

// Animations that step aside when the user asks for less motion. The setting is our own
// ("reduceMotion"); until the user sets it, the desktop's "animations off" switch decides.
namespace Motion {

inline const QString reduceMotionKey = QStringLiteral("reduceMotion");

struct Animation
{
    int durationMs = 250;
    QEasingCurve curve = QEasingCurve::InOutQuad;

    bool operator==(const Animation &other) const { return durationMs == other.durationMs && curve == other.curve; }
};

// Read afresh on every call, so a change applies to the next animation.
bool reduced();
bool reduced(const Defaults &defaults, std::optional<bool> desktopAnimations);

// Nothing when motion is reduced (the change then applies at once), else the animation given.
std::optional<Animation> anim(const std::optional<Animation> &animation);

} // namespace Motion
