#include "ui/controls/SymbolIcon.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QQuickWindow>

SymbolIcon::SymbolIcon(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

std::optional<QString> SymbolIcon::symbolFile(const QString& name) {
    if (name.isEmpty() || name.contains(QLatin1Char('/'))) return std::nullopt;
    const QString file = QStringLiteral(":/Korvu/Controls/symbols/%1.svg").arg(name);
    if (!QFile::exists(file)) return std::nullopt;
    return file;
}

QImage SymbolIcon::render(const QString& name, QSize size, const QColor& color) {
    const std::optional<QString> file = symbolFile(name);
    if (!file || size.isEmpty()) return {};
    QImageReader reader(*file);
    reader.setScaledSize(size);
    QImage image = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {};
    // The icons are one-colour shapes: keep their coverage, replace their colour.
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    return image;
}

void SymbolIcon::setName(const QString& name) {
    if (name == m_name) return;
    m_name = name;
    emit nameChanged();
    update();
}

void SymbolIcon::setColor(const QColor& color) {
    if (color == m_color) return;
    m_color = color;
    emit colorChanged();
    update();
}

void SymbolIcon::setPointSize(qreal pointSize) {
    if (qFuzzyCompare(pointSize, m_pointSize)) return;
    m_pointSize = pointSize;
    // A symbol drawn at a font size stands a little taller than the size, like a capital letter
    // with its accents; the icon set draws inside a margin, so its square is that much larger.
    const qreal side = pointSize * 1.25;
    setImplicitSize(side, side);
    emit pointSizeChanged();
}

void SymbolIcon::paint(QPainter* painter) {
    const qreal side = std::min(width(), height());
    if (side <= 0) return;
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const int pixels = qCeil(side * ratio);
    QImage image = render(m_name, QSize(pixels, pixels), m_color);
    if (image.isNull()) return;
    image.setDevicePixelRatio(ratio);
    const QRectF target((width() - side) / 2, (height() - side) / 2, side, side);
    painter->drawImage(target, image);
}
