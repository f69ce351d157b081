#pragma once

#include "panel/PdfPreviewDocument.h"

#include <QCoroTask>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <atomic>
#include <memory>

/// One page of a `PdfPreviewDocument`, drawn on the document's worker at the item's size in
/// pixels and shown once drawn; until then, and while a new size is drawn, the item shows the
/// picture it had, stretched. Made by the PDF view, one for each page in sight.
class PdfPageItem : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(PdfPreviewDocument* document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(int page READ page WRITE setPage NOTIFY pageChanged)
    // The page is shown drawn at the item's present size.
    Q_PROPERTY(bool drawn READ drawn NOTIFY drawnChanged)

public:
    explicit PdfPageItem(QQuickItem* parent = nullptr);
    ~PdfPageItem() override;

    [[nodiscard]] PdfPreviewDocument* document() const { return m_document; }
    void setDocument(PdfPreviewDocument* document);
    [[nodiscard]] int page() const { return m_page; }
    void setPage(int page);
    [[nodiscard]] bool drawn() const { return m_drawn; }

signals:
    void documentChanged();
    void pageChanged();
    void drawnChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    // The picture no longer matches: asked again once the size has settled.
    void invalidate();
    void setDrawn(bool drawn);
    // The picture drawn from the next frame on (none: an empty picture), of that size.
    void showImage(QImage image, QSize size);
    [[nodiscard]] QSize wantedSize() const;
    QCoro::Task<> draw();

    QPointer<PdfPreviewDocument> m_document;
    int m_page = 0;
    bool m_drawn = false;
    QImage m_image;
    QSize m_imageSize;
    bool m_imageChanged = false;
    // Cleared when the drawing asked last is no longer wanted (another size, the item gone),
    // so that the worker skips it if its turn has not come.
    std::shared_ptr<std::atomic_bool> m_wanted;
    QTimer m_settle;
};
