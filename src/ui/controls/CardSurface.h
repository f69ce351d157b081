#pragma once

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

/// The painting behind CardBackground: a soft shadow, the fill in a rounded rectangle and a
/// 1-point inner border that fades from a faint white highlight at the top to nothing at the
/// vertical centre. The item is larger than the card by `inset` on every side, room for the
/// shadow.
///
/// Nothing in the drawing changes from left to right between the rounded corners, so a card is
/// painted once as a narrow strip, its corners and one column between them, and that column is
/// stretched across: the image is a few dozen pixels wide whatever the card's width, cards of one
/// height share it, and its texture comes from the window's atlas.
class CardSurface : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(QColor fill READ fill WRITE setFill NOTIFY fillChanged)
    Q_PROPERTY(qreal inset READ inset WRITE setInset NOTIFY insetChanged)

public:
    explicit CardSurface(QQuickItem* parent = nullptr);

    // What a card's image holds: its pixels, and the column stretched across the card's middle
    // (none when the image is the whole card, too narrow to gain from a strip). A tall card is
    // painted short as well: its rows from `top` are two bands of `band` rows, stretched down to
    // the card's vertical centre and from there to its bottom rows, so that what painting it
    // costs does not grow with its height.
    struct Strip {
        QImage image;
        int middle = -1;
        int top = -1;
        int band = 0;
    };

    // The whole item of that logical size painted at that pixel ratio; with `tallHeight`, the
    // short image of a card of that pixel height (see Strip).
    static QImage paintWhole(QSizeF size, qreal ratio, qreal radius, const QColor& fill,
                             qreal inset, int tallHeight = -1);
    // The rows of a tall card's image before its bands, and of each band; a card of `pixels`
    // rows or fewer is painted whole.
    static int tallTop(qreal ratio, qreal radius, qreal inset);
    static constexpr int tallBand = 8;
    static constexpr int tallFrom = 512;
    // The item's image: the strip when the card is wide enough, else the whole item. Kept in a
    // process-wide cache (GUI thread only), so that cards of one height and look share it.
    static Strip strip(QSizeF size, qreal ratio, qreal radius, const QColor& fill, qreal inset);

    [[nodiscard]] qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    [[nodiscard]] QColor fill() const { return m_fill; }
    void setFill(const QColor& fill);
    [[nodiscard]] qreal inset() const { return m_inset; }
    void setInset(qreal inset);

signals:
    void radiusChanged();
    void fillChanged();
    void insetChanged();

protected:
    void updatePolish() override;
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    qreal m_radius = 0;
    QColor m_fill{Qt::transparent};
    qreal m_inset = 0;
    // Made on the GUI thread; the render thread only reads it while the GUI thread waits.
    Strip m_strip;
    qreal m_ratio = 1;
    bool m_stripChanged = false;
};
