#include "ui/controls/SymbolIcon.h"

#include <QCache>
#include <QFile>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>
#include <QSvgRenderer>

namespace {

// Icons are small (a 20-point icon at twice the density is about 10 KB): this holds a few
// hundred, more than the window shows at once.
constexpr qsizetype cacheBytes = 4 * 1024 * 1024;

QCache<QString, QImage>& imageCache() {
    static QCache<QString, QImage> cache(cacheBytes);
    return cache;
}

} // namespace

SymbolIcon::SymbolIcon(QQuickItem* parent)
    : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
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
    // Drawn by the SVG renderer itself: an image reader would first look through every image
    // format plugin and open one, before the first frame.
    QSvgRenderer renderer(*file);
    if (!renderer.isValid()) return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {};
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    // The icons are one-colour shapes: keep their coverage, replace their colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    return image;
}

QImage SymbolIcon::cachedRender(const QString& name, QSize size, const QColor& color) {
    if (size.isEmpty()) return {};
    const QString key = QStringLiteral("%1\n%2x%3\n%4")
                            .arg(name)
                            .arg(size.width())
                            .arg(size.height())
                            .arg(color.rgba64().toArgb32(), 8, 16);
    QCache<QString, QImage>& cache = imageCache();
    if (const QImage* cached = cache.object(key)) return *cached;
    QImage image = render(name, size, color);
    if (!image.isNull()) cache.insert(key, new QImage(image), image.sizeInBytes());
    return image;
}

void SymbolIcon::setName(const QString& name) {
    if (name == m_name) return;
    m_name = name;
    emit nameChanged();
    polish();
}

void SymbolIcon::setColor(const QColor& color) {
    if (color == m_color) return;
    m_color = color;
    emit colorChanged();
    polish();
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

void SymbolIcon::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        polish();
    else
        update(); // the square is placed in the item's own coordinates: nothing to redo
}

void SymbolIcon::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if ((change == ItemSceneChange && value.window) || change == ItemDevicePixelRatioHasChanged)
        polish();
}

void SymbolIcon::updatePolish() {
    const qreal side = std::min(width(), height());
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const int pixels = side > 0 ? qCeil(side * ratio) : 0;
    // The node's rectangle gives the logical size; a ratio set on the shared image would copy it.
    QImage image = cachedRender(m_name, QSize(pixels, pixels), m_color);
    if (image.cacheKey() == m_image.cacheKey() && image.isNull() == m_image.isNull()) return;
    m_image = image;
    m_imageChanged = true;
    update();
}

QSGNode* SymbolIcon::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*) {
    auto* node = static_cast<QSGImageNode*>(oldNode);
    if (m_image.isNull()) {
        delete node;
        m_imageChanged = false;
        return nullptr;
    }
    // The node owns its texture: a new image gets a new node, whose old one takes its texture
    // (and atlas space) with it. After the scene graph is lost, the old node is gone too.
    if (node && m_imageChanged) {
        delete node;
        node = nullptr;
    }
    m_imageChanged = false;
    if (!node) {
        QSGTexture* texture =
            window()->createTextureFromImage(m_image, QQuickWindow::TextureCanUseAtlas);
        if (!texture) return nullptr;
        node = window()->createImageNode();
        node->setTexture(texture);
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
    }
    const qreal side = std::min(width(), height());
    node->setRect(QRectF((width() - side) / 2, (height() - side) / 2, side, side));
    return node;
}
