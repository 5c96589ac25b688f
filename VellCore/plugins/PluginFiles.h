#pragma once

#include <QString>
#include <optional>

#include "platform/Result.h"

// The files of plug-in folders.
namespace PluginFiles {
// The real path of `relative` inside `folder`, when it stays there (an InsidePath that no link
// leads out of the folder). None otherwise, or when there is nothing at that place.
std::optional<QString> inside(const QString &folder, const QString &relative);
// The example plug-ins that come with the application.
QString examplesFolder();
// A copy of a folder and what it holds, file by file through the one save helper.
Result<void> copyTree(const QString &from, const QString &to);
} // namespace PluginFiles
