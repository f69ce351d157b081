#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

/// The painting behind CardBackground: a soft shadow, the fill in a rounded rectangle and a
/// 1-point inner border that fades from a faint white highlight at the top to nothing at the
/// vertical centre. The item is larger than the card by `inset` on every side, room for the
/// shadow.
class CardSurface : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(QColor fill READ fill WRITE setFill NOTIFY fillChanged)
    Q_PROPERTY(qreal inset READ inset WRITE setInset NOTIFY insetChanged)

public:
    explicit CardSurface(QQuickItem* parent = nullptr);

    [[nodiscard]] qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    [[nodiscard]] QColor fill() const { return m_fill; }
    void setFill(const QColor& fill);
    [[nodiscard]] qreal inset() const { return m_inset; }
    void setInset(qreal inset);

    void paint(QPainter* painter) override;

signals:
    void radiusChanged();
    void fillChanged();
    void insetChanged();

private:
    qreal m_radius = 0;
    QColor m_fill{Qt::transparent};
    qreal m_inset = 0;
};
