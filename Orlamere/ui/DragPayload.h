#pragma once

#include <QString>

// The application's own drag types. Drops inside the window read only these, and only from a
// drag that started in this application, so text dragged in from elsewhere moves nothing.
namespace DragPayload {
// Note ids in upper-case UUID form, one per line, UTF-8.
inline const QString noteIDs = QStringLiteral("application/x-tobu-note-ids");
// A folder's path relative to the library root, UTF-8.
inline const QString folder = QStringLiteral("application/x-tobu-folder");
} // namespace DragPayload
