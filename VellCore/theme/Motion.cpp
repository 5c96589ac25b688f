/*
 * Decides whether an animation runs, by letting the user's own setting override the desktop's
 * hint.
 */
#include "theme/Motion.h"

#include "platform/Defaults.h"
#include "theme/SystemAppearance.h"

namespace Motion {

bool reduced(const Defaults &defaults, std::optional<bool> desktopAnimations)
{
    // A stored false also counts: it keeps animations on when the desktop has them off.
    if (const auto own = defaults.boolean(reduceMotionKey))
        return *own;
    return desktopAnimations.has_value() && !*desktopAnimations;
}

bool reduced()
{
    return reduced(Defaults::standard(), SystemAppearance::shared().desktopAnimations());
}

std::optional<Animation> anim(const std::optional<Animation> &animation)
{
    return reduced() ? std::nullopt : animation;
}

} // namespace Motion
