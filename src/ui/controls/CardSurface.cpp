#include "ui/controls/CardSurface.h"

#include <QCache>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>
#include <array>
#include <cmath>
#include <memory>

namespace {

constexpr qreal shadowOpacity = 0.22;
constexpr qreal shadowBlur = 4;
constexpr qreal shadowOffset = 1.5;
constexpr int shadowLayers = 4;

// Strips are small (a card of 100 points at twice the density is about 30 KB): this holds far
// more than the window shows at once.
constexpr qsizetype stripCacheBytes = 4 * 1024 * 1024;

QPainterPath roundedRect(const QRectF& rect, qreal radius) {
    QPainterPath path;
    const qreal r = std::max<qreal>(0, std::min({radius, rect.width() / 2, rect.height() / 2}));
    path.addRoundedRect(rect, r, r);
    return path;
}

// `fade`: the highlight's opacity down the card, as (position along the card, fraction of the
// top's) pairs; a short image of a tall card gives those of the tall one.
void paintCard(QPainter& painter, QSizeF size, qreal radius, const QColor& fill, qreal inset,
               const QList<std::pair<qreal, qreal>>& fade) {
    const QRectF card = QRectF(QPointF(0, 0), size).adjusted(inset, inset, -inset, -inset);
    if (card.isEmpty()) return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    // Stacked, growing shapes stand in for a blurred one: together they reach the shadow's
    // opacity under the card and fade out over the blur radius.
    const qreal layerOpacity = 1 - std::pow(1 - shadowOpacity, 1.0 / shadowLayers);
    for (int layer = 0; layer < shadowLayers; ++layer) {
        const qreal grow = shadowBlur * (layer + 0.5) / shadowLayers - shadowBlur / 2;
        const QRectF rect = card.translated(0, shadowOffset).adjusted(-grow, -grow, grow, grow);
        painter.setBrush(QColor::fromRgbF(0, 0, 0, layerOpacity));
        painter.drawPath(roundedRect(rect, radius + grow));
    }

    // The card's own area is cleared of shadow before a translucent fill is laid on it.
    const QPainterPath shape = roundedRect(card, radius);
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.drawPath(shape);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setBrush(fill);
    painter.drawPath(shape);

    // The border lies inside the shape: a 1-point ring between the shape and its 1-point inset.
    QPainterPath ring = shape.subtracted(roundedRect(card.adjusted(1, 1, -1, -1), radius - 1));
    QLinearGradient highlight(card.topLeft(), card.bottomLeft());
    for (const auto& [at, share] : fade)
        highlight.setColorAt(at, QColor::fromRgbF(1, 1, 1, 0.045 * share));
    painter.setBrush(highlight);
    painter.drawPath(ring);
}

QCache<QString, CardSurface::Strip>& stripCache() {
    static QCache<QString, CardSurface::Strip> cache(stripCacheBytes);
    return cache;
}

// The card's parts over its image: the left columns as they are, the middle column stretched,
// the right columns as they are; for a tall card, so too its top rows, its two bands stretched
// down to the centre and to the bottom rows, and its bottom rows. A whole-card image is one
// part. Image nodes, which every scene graph back end draws, sharing the one texture this
// node owns.
class CardNode : public QSGNode {
public:
    // Parts added to a node already drawn may be drawn without the item's place (software
    // scene graph): a node is made with all the parts its image needs.
    CardNode(QQuickWindow* window, qsizetype parts) {
        for (qsizetype i = 0; i < parts; ++i) {
            QSGImageNode* part = window->createImageNode();
            part->setFiltering(QSGTexture::Linear);
            appendChildNode(part);
            m_parts.append(part);
        }
    }

    // The parts a node needs for `strip`.
    static qsizetype partsFor(const CardSurface::Strip& strip) {
        return (strip.middle >= 0 ? 3 : 1) * (strip.top >= 0 ? 4 : 1);
    }
    [[nodiscard]] qsizetype parts() const { return m_parts.size(); }
    // The parts go before the texture they draw.
    ~CardNode() override {
        for (QSGImageNode* part : m_parts) {
            removeChildNode(part);
            delete part;
        }
    }
    CardNode(const CardNode&) = delete;
    CardNode& operator=(const CardNode&) = delete;

    [[nodiscard]] bool hasTexture() const { return m_texture != nullptr; }

    void setTexture(QSGTexture* texture) {
        for (QSGImageNode* part : m_parts)
            part->setTexture(texture);
        m_texture.reset(texture);
    }

    void layout(QSizeF size, const CardSurface::Strip& strip, qreal ratio) {
        const qreal pixels = strip.image.width();
        const qreal height = strip.image.height();
        // Spans along each side: (place in the item, rows or columns of the image).
        using Span = std::pair<std::pair<qreal, qreal>, std::pair<qreal, qreal>>;
        QList<Span> columns{{{0, size.width()}, {0, pixels}}};
        if (strip.middle >= 0) {
            const qreal middle = strip.middle;
            const qreal side = middle / ratio;
            columns = {{{0, side}, {0, middle}},
                       {{side, size.width() - 2 * side}, {middle, 1}},
                       {{size.width() - side, side}, {middle + 1, pixels - middle - 1}}};
        }
        QList<Span> rows{{{0, size.height()}, {0, height}}};
        if (strip.top >= 0) {
            const qreal top = strip.top;
            const qreal band = strip.band;
            const qreal edge = top / ratio;
            const qreal bottom = height - top - 2 * band;
            rows = {{{0, edge}, {0, top}},
                    {{edge, size.height() / 2 - edge}, {top, band}},
                    {{size.height() / 2, size.height() / 2 - bottom / ratio}, {top + band, band}},
                    {{size.height() - bottom / ratio, bottom / ratio}, {top + 2 * band, bottom}}};
        }
        qsizetype part = 0;
        for (const Span& row : rows)
            for (const Span& column : columns)
                if (part < m_parts.size())
                    place(part++,
                          QRectF(column.first.first, row.first.first, column.first.second,
                                 row.first.second),
                          QRectF(column.second.first, row.second.first, column.second.second,
                                 row.second.second));
        while (part < m_parts.size())
            place(part++, {}, {});
    }

private:
    void place(qsizetype part, const QRectF& rect, const QRectF& source) {
        m_parts[part]->setRect(rect);
        m_parts[part]->setSourceRect(source);
    }

    QList<QSGImageNode*> m_parts;
    std::unique_ptr<QSGTexture> m_texture;
};

} // namespace

CardSurface::CardSurface(QQuickItem* parent)
    : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
}

int CardSurface::tallTop(qreal ratio, qreal radius, qreal inset) {
    // Past the rounded corners of the card and of its shadow, which lies a little lower.
    return qCeil((std::max<qreal>(inset, 0) + std::max<qreal>(radius, 0) + shadowOffset) * ratio) +
           2;
}

QImage CardSurface::paintWhole(QSizeF size, qreal ratio, qreal radius, const QColor& fill,
                               qreal inset, int tallHeight) {
    const QSize pixels(qRound(size.width() * ratio), qRound(size.height() * ratio));
    if (pixels.isEmpty()) return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {};
    image.fill(Qt::transparent);
    // The highlight fades from the top of the card to its centre.
    QList<std::pair<qreal, qreal>> fade{{0, 1}, {0.5, 0}, {1, 0}};
    if (tallHeight > 0) {
        // Short rows standing for tall ones: the top rows fade as the tall card's do, and the
        // first band ends at the centre.
        const qreal top = tallTop(ratio, radius, inset);
        const qreal edge = std::max<qreal>(inset, 0) * ratio;
        const qreal tallCard = tallHeight - 2 * edge;
        const qreal shortCard = pixels.height() - 2 * edge;
        if (tallCard > 0 && shortCard > 0)
            fade = {{0, 1},
                    {(top - edge) / shortCard, 1 - (top - edge) / (tallCard / 2)},
                    {(top + tallBand - edge) / shortCard, 0},
                    {1, 0}};
    }
    QPainter painter(&image);
    painter.scale(ratio, ratio);
    paintCard(painter, QSizeF(pixels) / ratio, radius, fill, inset, fade);
    return image;
}

CardSurface::Strip CardSurface::strip(QSizeF size, qreal ratio, qreal radius, const QColor& fill,
                                      qreal inset) {
    const QSize pixels(qRound(size.width() * ratio), qRound(size.height() * ratio));
    if (pixels.isEmpty() || ratio <= 0) return {};
    // The rounded corners reach no further in than the inset and the radius; a column more on
    // each side keeps the stretched one's neighbours alike too.
    const int corner = qCeil((std::max<qreal>(inset, 0) + std::max<qreal>(radius, 0)) * ratio) + 2;
    const bool whole = pixels.width() <= 2 * corner + 1;
    const int width = whole ? pixels.width() : 2 * corner + 1;
    const int top = tallTop(ratio, radius, inset);
    const bool tall = pixels.height() > std::max(tallFrom, 2 * top + 4 * tallBand);
    const int height = tall ? 2 * top + 2 * tallBand : pixels.height();
    // A whole card and a strip can be as wide.
    const QString key = QStringLiteral("%1%2x%3@%4 r%5 i%6 %7")
                            .arg(whole ? u'w' : u's')
                            .arg(width)
                            .arg(pixels.height())
                            .arg(ratio)
                            .arg(radius)
                            .arg(inset)
                            .arg(fill.rgba64().toArgb32(), 8, 16);
    QCache<QString, Strip>& cache = stripCache();
    if (const Strip* cached = cache.object(key)) return *cached;
    Strip made{paintWhole(QSizeF(width, height) / ratio, ratio, radius, fill, inset,
                          tall ? pixels.height() : -1),
               whole ? -1 : corner, tall ? top : -1, tall ? tallBand : 0};
    if (!made.image.isNull()) cache.insert(key, new Strip(made), made.image.sizeInBytes());
    return made;
}

void CardSurface::setRadius(qreal radius) {
    if (qFuzzyCompare(radius, m_radius)) return;
    m_radius = radius;
    emit radiusChanged();
    polish();
}

void CardSurface::setFill(const QColor& fill) {
    if (fill == m_fill) return;
    m_fill = fill;
    emit fillChanged();
    polish();
}

void CardSurface::setInset(qreal inset) {
    if (qFuzzyCompare(inset, m_inset)) return;
    m_inset = inset;
    emit insetChanged();
    polish();
}

void CardSurface::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) polish();
}

void CardSurface::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if ((change == ItemSceneChange && value.window) || change == ItemDevicePixelRatioHasChanged)
        polish();
}

void CardSurface::updatePolish() {
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    Strip made = strip(size(), ratio, m_radius, m_fill, m_inset);
    if (made.image.cacheKey() != m_strip.image.cacheKey() ||
        made.image.isNull() != m_strip.image.isNull())
        m_stripChanged = true;
    m_strip = std::move(made);
    m_ratio = ratio;
    // The width alone may have changed, which the same strip covers.
    update();
}

QSGNode* CardSurface::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*) {
    auto* node = static_cast<CardNode*>(oldNode);
    if (m_strip.image.isNull()) {
        delete node;
        m_stripChanged = false;
        return nullptr;
    }
    if (node && node->parts() != CardNode::partsFor(m_strip)) {
        delete node;
        node = nullptr;
    }
    if (!node) node = new CardNode(window(), CardNode::partsFor(m_strip));
    // After the scene graph is lost, the old node is gone with its texture: a new one is made.
    if (m_stripChanged || !node->hasTexture()) {
        QSGTexture* texture =
            window()->createTextureFromImage(m_strip.image, QQuickWindow::TextureCanUseAtlas);
        if (!texture) {
            delete node;
            return nullptr;
        }
        node->setTexture(texture);
    }
    m_stripChanged = false;
    node->layout(size(), m_strip, m_ratio);
    return node;
}
