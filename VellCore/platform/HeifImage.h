#pragma once

#include <QByteArray>
#include <QImage>
#include <optional>

// HEIF pictures, HEIC photos and AVIF alike, which Qt's image readers don't know: decoded through
// libheif, turned by the picture's own rotation and mirroring. Any thread.
class HeifImage
{
public:
    HeifImage() = delete;

    // Whether the bytes begin as an ISO media file ("ftyp" box), as HEIC and AVIF files do.
    static bool looksLikeHeif(const QByteArray &bytes);
    static std::optional<QImage> decode(const QByteArray &bytes);
};
