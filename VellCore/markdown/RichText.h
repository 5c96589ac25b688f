#pragma once

#include <QString>
#include <QTextDocument>
#include <memory>
#include <optional>

// A note as styled text for printing and rich-text copies: the fragment with glyph check boxes in
// the print page, read as HTML. Its pictures come from beside the note (`noteFile`) and from the
// image cache's folder; web pictures never fetched print as nothing.
std::unique_ptr<QTextDocument> richText(const QString &markdown, const QString &title,
                                        const std::optional<QString> &noteFile = std::nullopt);
