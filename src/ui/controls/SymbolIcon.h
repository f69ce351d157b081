#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

/// One symbol drawn in one colour: the views name a symbol ("checkmark", "doc.plaintext"...)
/// and this draws the bundled icon that symbols/SymbolMap.txt gives for it, tinted. Unknown
/// symbols draw nothing.
class SymbolIcon : public QQuickPaintedItem {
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

    [[nodiscard]] QString name() const { return m_name; }
    void setName(const QString& name);
    [[nodiscard]] QColor color() const { return m_color; }
    void setColor(const QColor& color);
    [[nodiscard]] qreal pointSize() const { return m_pointSize; }
    void setPointSize(qreal pointSize);

    void paint(QPainter* painter) override;

signals:
    void nameChanged();
    void colorChanged();
    void pointSizeChanged();

private:
    QString m_name;
    QColor m_color{Qt::white};
    qreal m_pointSize = 0;
};
