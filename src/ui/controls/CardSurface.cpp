#include "ui/controls/CardSurface.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr qreal shadowOpacity = 0.22;
constexpr qreal shadowBlur = 4;
constexpr qreal shadowOffset = 1.5;
constexpr int shadowLayers = 4;

QPainterPath roundedRect(const QRectF& rect, qreal radius) {
    QPainterPath path;
    const qreal r = std::max<qreal>(0, std::min({radius, rect.width() / 2, rect.height() / 2}));
    path.addRoundedRect(rect, r, r);
    return path;
}

} // namespace

CardSurface::CardSurface(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void CardSurface::setRadius(qreal radius) {
    if (qFuzzyCompare(radius, m_radius)) return;
    m_radius = radius;
    emit radiusChanged();
    update();
}

void CardSurface::setFill(const QColor& fill) {
    if (fill == m_fill) return;
    m_fill = fill;
    emit fillChanged();
    update();
}

void CardSurface::setInset(qreal inset) {
    if (qFuzzyCompare(inset, m_inset)) return;
    m_inset = inset;
    emit insetChanged();
    update();
}

void CardSurface::paint(QPainter* painter) {
    const QRectF card =
        QRectF(0, 0, width(), height()).adjusted(m_inset, m_inset, -m_inset, -m_inset);
    if (card.isEmpty()) return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);

    // Stacked, growing shapes stand in for a blurred one: together they reach the shadow's
    // opacity under the card and fade out over the blur radius.
    const qreal layerOpacity = 1 - std::pow(1 - shadowOpacity, 1.0 / shadowLayers);
    for (int layer = 0; layer < shadowLayers; ++layer) {
        const qreal grow = shadowBlur * (layer + 0.5) / shadowLayers - shadowBlur / 2;
        const QRectF rect = card.translated(0, shadowOffset).adjusted(-grow, -grow, grow, grow);
        painter->setBrush(QColor::fromRgbF(0, 0, 0, layerOpacity));
        painter->drawPath(roundedRect(rect, m_radius + grow));
    }

    // The card's own area is cleared of shadow before a translucent fill is laid on it.
    const QPainterPath shape = roundedRect(card, m_radius);
    painter->setCompositionMode(QPainter::CompositionMode_Clear);
    painter->drawPath(shape);
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter->setBrush(m_fill);
    painter->drawPath(shape);

    // The border lies inside the shape: a 1-point ring between the shape and its 1-point inset.
    QPainterPath ring = shape.subtracted(roundedRect(card.adjusted(1, 1, -1, -1), m_radius - 1));
    QLinearGradient highlight(card.topLeft(), card.bottomLeft());
    highlight.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.045));
    highlight.setColorAt(0.5, Qt::transparent);
    highlight.setColorAt(1, Qt::transparent);
    painter->setBrush(highlight);
    painter->drawPath(ring);
}
