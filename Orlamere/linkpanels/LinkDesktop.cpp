/*
 * Carries out a followed link through the desktop or the file manager, or hands it to a
 * replacement handler when one is set.
 */
#include "linkpanels/LinkDesktop.h"

#include <QDesktopServices>

#include "platform/FileManager.h"
#include "platform/Platform.h"

namespace {
std::function<void(const LinkClick &)> &handler()
{
    static std::function<void(const LinkClick &)> h;
    return h;
}
} // namespace

void LinkDesktop::setHandler(std::function<void(const LinkClick &)> h)
{
    handler() = std::move(h);
}

void LinkDesktop::perform(const LinkClick &click)
{
    // An empty function counts as none, so setting one brings the desktop behaviour back.
    if (handler()) {
        handler()(click);
        return;
    }
    switch (click.action) {
    case LinkClick::Action::openFile:
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(click.path)))
            Platform::beep();
        break;
    case LinkClick::Action::revealFile: FileManager::showItems({click.path}); break;
    case LinkClick::Action::openAddress:
        if (!QDesktopServices::openUrl(click.url))
            Platform::beep();
        break;
    // The remaining actions are ignored without a beep.
    default: break;
    }
}
