#pragma once

#include <QString>
#include <QUrl>
#include <optional>

// The URL a Markdown link target stands for: the target as written when it is a valid URL, else the
// target percent-encoded for a path; nothing when neither parses.
std::optional<QUrl> markdownLinkURL(const QString &target);
