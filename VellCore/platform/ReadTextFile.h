#pragma once

#include <QString>
#include <optional>

// Reads a whole text file: as UTF-8, else in the encoding its byte-order mark names, else as
// ISO Latin 1. Nothing when the file can't be read. Safe on any thread.
std::optional<QString> readTextFile(const QString &path);
