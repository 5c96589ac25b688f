#pragma once

#include <functional>

#include "links/LinkClick.h"

// Where followed links leave the application: the desktop's opener for documents, folders and
// web and mail addresses, the file manager for files that must not run. Tests put their own
// handler in its place so nothing is launched.
class LinkDesktop
{
public:
    LinkDesktop() = delete;

    static void perform(const LinkClick &click);
    static void setHandler(std::function<void(const LinkClick &)> handler);
};
