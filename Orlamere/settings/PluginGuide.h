#pragma once

#include <QString>

class QWidget;

// The guide to writing a plug-in (the repository's docs/plugins.md, carried in the application),
// shown in a window of its own from Settings › Plugins.
namespace PluginGuide {

// The guide's Markdown text.
QString text();
// Shows the one guide window, made on first use, and brings it forward.
QWidget *show();

} // namespace PluginGuide
