#pragma once

#include <QString>
#include <optional>

/// A picture attached to a request, made ready off the main thread: decoded, brought within
/// the size a model takes, encoded as PNG base64 for the request, with a small thumbnail for
/// the strip. Pure functions; safe on any thread.
namespace ImageAttachment {

/// A file larger than this is not decoded: it is attached as a file.
inline constexpr qint64 maxFileBytes = 40 * 1024 * 1024;
/// The longest side, in pixels, of the picture sent; a larger one is scaled down.
inline constexpr int maxSide = 2048;
/// The side of the square thumbnail, in pixels (42 points at twice the density).
inline constexpr int thumbnailSide = 84;

struct Prepared {
    QString pngBase64;
    // The thumbnail as a "data:image/png;base64," address for the views.
    QString thumbnailURL;
    int width = 0;
    int height = 0;
};

/// The picture of the file at `path`, ready to send; nothing when the file is too large or
/// holds no picture.
std::optional<Prepared> prepare(const QString& path);

} // namespace ImageAttachment
