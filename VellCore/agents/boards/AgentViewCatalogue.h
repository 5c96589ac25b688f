#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "agents/boards/AgentViews.h"

// The list of view files the store keeps, read in the background. The store tells it of what it
// wrote or removed itself, so that the list holds the change at once rather than after the next
// read. `folder` is the views folder the store wrote in. Main thread only, but for readFile.
namespace ViewCatalogue {
void wrote(const QString &folder, const QString &id, const QByteArray &text, const AgentViews::Stored &judged);
void removed(const QString &folder, const QString &id);

// A view file's bytes, read only when it holds at most AgentViews::maxBytes; a larger one is told
// once on the console (per size and time it was changed) and left unread. Any thread.
std::optional<QByteArray> readFile(const QString &path, bool *tooLarge = nullptr);
// How a view too large to read is listed: under its id, with the sentence saying so.
AgentViews::Stored unread(const QString &id);
} // namespace ViewCatalogue
