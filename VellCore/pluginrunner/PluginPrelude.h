#pragma once

#include <QString>

// The scripts every plug-in context runs before its main script.
namespace PluginPrelude {
// Turns the host object into the six bridge functions (each passes its arguments on as text, the
// way the bridge takes them) and removes the host object from the global scope.
const QString &bridge();
// The plug-in API (`vell`, `console`) on the bridge functions, and the entry points the host calls.
const QString &api();
inline const QString sourceAddress = QStringLiteral("vell://prelude.js");
inline const QString hostObject = QStringLiteral("__vellNative");
} // namespace PluginPrelude
