#pragma once

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

/// One symbol drawn in one colour: the views name a symbol ("checkmark", "doc.plaintext"...)
/// and this draws the bundled icon that symbols/SymbolMap.txt gives for it, tinted. Unknown
/// symbols draw nothing.
///
/// The tinted image is made once per symbol, pixel size and colour and shared by every icon
/// that shows it; its texture comes from the window's atlas, so that icons batch together.
class SymbolIcon : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    // The symbol's size as a font size in points: sets the implicit size of its square.
    Q_PROPERTY(qreal pointSize READ pointSize WRITE setPointSize NOTIFY pointSizeChanged)

public:
    explicit SymbolIcon(QQuickItem* parent = nullptr);

    // The bundled file of a symbol, when the map has one.
    static std::optional<QString> symbolFile(const QString& name);
    // The symbol at that size in device pixels, every painted pixel in the colour; a null image
    // for an unknown symbol.
    static QImage render(const QString& name, QSize size, const QColor& color);
    // As render, but kept in a process-wide cache (GUI thread only): a symbol shown many times
    // is read once, and its copies share one image.
    static QImage cachedRender(const QString& name, QSize size, const QColor& color);

    [[nodiscard]] QString name() const { return m_name; }
    void setName(const QString& name);
    [[nodiscard]] QColor color() const { return m_color; }
    void setColor(const QColor& color);
    [[nodiscard]] qreal pointSize() const { return m_pointSize; }
    void setPointSize(qreal pointSize);

    // The image the icon shows now (null when it shows nothing).
    [[nodiscard]] QImage image() const { return m_image; }

signals:
    void nameChanged();
    void colorChanged();
    void pointSizeChanged();

protected:
    void updatePolish() override;
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    QString m_name;
    QColor m_color{Qt::white};
    qreal m_pointSize = 0;
    // Made on the GUI thread; the render thread only reads it while the GUI thread waits.
    QImage m_image;
    bool m_imageChanged = false;
};
