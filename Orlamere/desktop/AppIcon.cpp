/*
 * Builds the icon on first use and shares it afterwards.
 */
#include "desktop/AppIcon.h"

QIcon AppIcon::icon()
{
    static const QIcon icon(resourcePath());
    return icon;
}
