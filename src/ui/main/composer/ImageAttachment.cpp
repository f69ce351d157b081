/*
 * Turns an image file into two base64 PNG strings: the picture at a bounded size and a square
 * thumbnail cut from it. The steps run in order within one call, and a failure at any of them
 * gives an empty result, so a caller gets both strings or neither.
 */
#include "ImageAttachment.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

namespace ImageAttachment {

namespace {

QByteArray encodePNG(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // An empty array marks a failed encoding; prepare() tests for it.
    if (!image.save(&buffer, "PNG")) return {};
    return bytes;
}

// The picture scaled, keeping its proportions, to fill the square, then cropped to it.
QImage squareThumbnail(const QImage& image) {
    const QImage filled = image.scaled(thumbnailSide, thumbnailSide, Qt::KeepAspectRatioByExpanding,
                                       Qt::SmoothTransformation);
    // A 400x200 picture is scaled to 168x84, then cut from x = 42, y = 0.
    return filled.copy((filled.width() - thumbnailSide) / 2, (filled.height() - thumbnailSide) / 2,
                       thumbnailSide, thumbnailSide);
}

} // namespace

std::optional<Prepared> prepare(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > maxFileBytes) return std::nullopt;
    QImageReader reader(path);
    // Turns the picture as its metadata asks. The bounding box is square, so swapped sides still
    // fit.
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Scaled while decoding where the format allows, so a huge picture never sits whole in
    // memory.
    if (size.isValid() && std::max(size.width(), size.height()) > maxSide)
        reader.setScaledSize(size.scaled(maxSide, maxSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    // Catches a picture whose size was not known before decoding and so was read unscaled.
    if (std::max(image.width(), image.height()) > maxSide)
        image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);

    const QByteArray png = encodePNG(image);
    const QByteArray thumbnail = encodePNG(squareThumbnail(image));
    if (png.isEmpty() || thumbnail.isEmpty()) return std::nullopt;
    return Prepared{QString::fromLatin1(png.toBase64()),
                    QStringLiteral("data:image/png;base64,") +
                        QString::fromLatin1(thumbnail.toBase64()),
                    image.width(), image.height()};
}

} // namespace ImageAttachment
