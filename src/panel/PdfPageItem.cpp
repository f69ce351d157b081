/*
 * Keeps a picture of one PDF page matched to the item's size in device pixels. Changes of
 * document, page, size, pixel ratio or window go through invalidate(), which either keeps the
 * present picture or starts the settle timer; its timeout runs draw(), which awaits the document's
 * rendering. showImage() stores the result and schedules a frame, in which updatePaintNode() turns
 * it into a texture.
 */
#include "panel/PdfPageItem.h"

#include <QCoroFuture>
#include <QQuickWindow>
#include <QSGImageNode>
#include <cmath>

namespace {

// A resize draws anew once the size has held this long, not at each step of a drag.
constexpr int settleMs = 120;

} // namespace

PdfPageItem::PdfPageItem(QQuickItem* parent)
    : QQuickItem(parent) {
    setFlag(ItemHasContents);
    m_settle.setSingleShot(true);
    connect(&m_settle, &QTimer::timeout, this, [this] { draw(); });
}

PdfPageItem::~PdfPageItem() {
    // The flag is shared with the rendering request, so it can still be read after the item is
    // destroyed.
    if (m_wanted) m_wanted->store(false);
}

void PdfPageItem::setDocument(PdfPreviewDocument* document) {
    if (document == m_document) return;
    if (m_document) disconnect(m_document, nullptr, this, nullptr);
    m_document = document;
    if (m_document)
        connect(m_document, &PdfPreviewDocument::statusChanged, this, [this] {
            showImage({}, {});
            invalidate();
        });
    emit documentChanged();
    invalidate();
}

void PdfPageItem::setPage(int page) {
    if (page == m_page) return;
    m_page = page;
    // Dropped before invalidate(), which would otherwise take the old page's picture for a current
    // one, since its size still matches.
    showImage({}, {});
    emit pageChanged();
    invalidate();
}

void PdfPageItem::showImage(QImage image, QSize size) {
    m_image = std::move(image);
    m_imageSize = size;
    m_imageChanged = true;
    update();
}

void PdfPageItem::setDrawn(bool drawn) {
    if (drawn == m_drawn) return;
    m_drawn = drawn;
    emit drawnChanged();
}

QSize PdfPageItem::wantedSize() const {
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // Rounded up so the picture has no fewer pixels than the item covers: a width of 100.3 at
    // ratio 1.5 is 150.45, hence 151.
    return {int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio))};
}

void PdfPageItem::invalidate() {
    if (!m_image.isNull() && wantedSize() == m_imageSize) {
        // Back to the size already drawn: what was asked since is no longer needed.
        if (m_wanted) m_wanted->store(false);
        m_wanted.reset();
        m_settle.stop();
        setDrawn(true);
        return;
    }
    // Starting the timer again below restarts its delay, so during a drag each new size postpones
    // the drawing.
    setDrawn(false);
    // The first picture is asked at once; a new size once it has settled.
    m_settle.start(m_image.isNull() ? 0 : settleMs);
}

QCoro::Task<> PdfPageItem::draw() {
    const QSize size = wantedSize();
    // Nothing is retried from here; a later status or size change calls invalidate() again.
    if (!m_document || m_document->status() != PdfPreviewDocument::Status::Ready || size.isEmpty())
        co_return;
    if (m_wanted) m_wanted->store(false);
    auto wanted = std::make_shared<std::atomic_bool>(true);
    m_wanted = wanted;
    QPointer<PdfPageItem> self(this);
    QFuture<QImage> drawing = m_document->render(m_page, size, wanted);
    QImage image = co_await drawing;
    // Each request has its own flag object, so comparing pointers tells whether a later draw()
    // replaced this one or invalidate() gave it up.
    if (!self || m_wanted != wanted) co_return;
    m_wanted.reset();
    // A page that cannot be drawn leaves the paper blank: drawing it is over all the same.
    if (!image.isNull()) showImage(std::move(image), size);
    setDrawn(true);
}

void PdfPageItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A move alone, as when scrolling, changes no pixel count and needs no new drawing.
    if (newGeometry.size() != oldGeometry.size()) {
        update();
        invalidate();
    }
}

void PdfPageItem::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    // A new pixel ratio or window can change wantedSize() while the item's geometry stays the
    // same.
    if (change == ItemDevicePixelRatioHasChanged ||
        (change == ItemSceneChange && value.window != nullptr))
        invalidate();
}

// Called on the scene graph's render thread while the GUI thread is blocked, which is why the
// members can be read here without a lock.
QSGNode* PdfPageItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    auto* node = static_cast<QSGImageNode*>(old);
    if (m_image.isNull()) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        // With ownership, the node deletes its previous texture when given a new one, and the last
        // when it is destroyed.
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
        // A new node has no texture, even if this picture was already uploaded for an earlier
        // node.
        m_imageChanged = true;
    }
    if (m_imageChanged) {
        node->setTexture(window()->createTextureFromImage(m_image));
        m_imageChanged = false;
    }
    // Set at each update, so an older picture is stretched to the new size until its replacement
    // arrives.
    node->setRect(boundingRect());
    return node;
}
