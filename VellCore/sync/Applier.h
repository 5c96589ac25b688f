#pragma once

#include <QString>
#include <optional>

// What applying fetched records needs to know of this computer: its name (for the titles of
// conflict copies) and the folder that holds attachment files (none: attachments are left alone).
struct Applier
{
    QString device;
    std::optional<QString> attachmentRoot;
};
