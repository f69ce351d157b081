#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

/// An image carried in the transcript as base64 text (an attached picture, a screenshot),
/// drawn scaled to fit its item with its aspect ratio kept. Text that is not strict base64 of
/// a readable image draws nothing and has no size; nothing is ever fetched.
class Base64Image : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(bool valid READ valid NOTIFY sourceChanged)
    // The image's own size in pixels (0 by 0 when invalid).
    Q_PROPERTY(QSize sourceSize READ sourceSize NOTIFY sourceChanged)
    // The corners' radius: the picture is cut to that rounded rectangle (0: square).
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)

public:
    explicit Base64Image(QQuickItem* parent = nullptr);

    /// The image of strict base64 text; a null image when it is not one.
    static QImage decode(const QString& base64);

    [[nodiscard]] QString source() const { return m_source; }
    void setSource(const QString& source);
    [[nodiscard]] bool valid() const { return !m_image.isNull(); }
    [[nodiscard]] QSize sourceSize() const { return m_image.size(); }
    [[nodiscard]] qreal radius() const { return m_radius; }
    void setRadius(qreal radius);

    void paint(QPainter* painter) override;

signals:
    void sourceChanged();
    void radiusChanged();

private:
    QString m_source;
    QImage m_image;
    qreal m_radius = 0;
};
