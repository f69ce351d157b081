/*
 * Decodes base64 text into an image once, when the source changes, and paints the stored result
 * centred in the item. The decoded size becomes the implicit size, so text that cannot be decoded
 * leaves an item of 0 by 0.
 */
#include "ui/main/chat/Base64Image.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

Base64Image::Base64Image(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

QImage Base64Image::decode(const QString& base64) {
    if (base64.isEmpty()) return {};
    const QByteArray::FromBase64Result bytes =
        QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Characters outside Latin-1 became '?', which the strict decoding refuses.
    if (!bytes) return {};
    QBuffer buffer;
    buffer.setData(*bytes);
    QImageReader reader(&buffer);
    // Pixel formats only: a vector drawing could name outside files.
    const QByteArray format = reader.format();
    // An empty format means no image plugin recognised the bytes.
    if (format.isEmpty() || format.startsWith("svg")) return {};
    return reader.read();
}

void Base64Image::setSource(const QString& source) {
    if (m_source == source) return;
    m_source = source;
    // Decoded before the signal, since `valid` and `sourceSize` notify through it too.
    m_image = decode(source);
    setImplicitSize(m_image.width(), m_image.height());
    update();
    emit sourceChanged();
}

void Base64Image::setRadius(qreal radius) {
    if (qFuzzyCompare(radius, m_radius)) return;
    m_radius = radius;
    update();
    emit radiusChanged();
}

void Base64Image::paint(QPainter* painter) {
    if (m_image.isNull() || width() <= 0 || height() <= 0) return;
    // A 200 by 100 image in a 100 by 100 item becomes 100 by 50, drawn from y = 25.
    const QSizeF fitted = QSizeF(m_image.size()).scaled(size(), Qt::KeepAspectRatio);
    const QRectF target((width() - fitted.width()) / 2, (height() - fitted.height()) / 2,
                        fitted.width(), fitted.height());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_radius > 0) {
        painter->setRenderHint(QPainter::Antialiasing);
        QPainterPath corners;
        corners.addRoundedRect(target, m_radius, m_radius);
        // The clip follows the picture's rectangle, not the item's, so the corners are rounded
        // even with empty bands beside it.
        painter->setClipPath(corners);
    }
    painter->drawImage(target, m_image);
}
