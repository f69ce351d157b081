/*
 * Reads a PDF and draws its pages on a single pool thread, so the thread that owns the object is
 * not held up. setSource resets the state and starts load, which awaits read on the worker and
 * then takes the document and the page sizes copied out of it. Size queries answer from that copy,
 * without the QPdfDocument. Each render job holds its own reference to the document, so a change
 * of source cannot delete it under a job.
 */
#include "panel/PdfPreviewDocument.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QPdfDocument>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

namespace {

// One thread for all PDF work, kept while the application runs: a document is used and deleted
// on the thread it was made on.
QThreadPool& worker() {
    // The pool is a child of the application and goes with it; the pointer then turns null, and a
    // later application gets a new pool.
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(1);
        pool->setExpiryTimeout(-1);
    }
    return *pool;
}

thread_local bool onWorker = false;

template <typename Work>
auto runOnWorker(Work work) {
    return QtConcurrent::run(&worker(), [work = std::move(work)] {
        onWorker = true;
        return work();
    });
}

void deleteOnWorker(QPdfDocument* document) {
    // On the worker the last reference is dropped at the end of a job, so deleting at once is
    // already on the right thread.
    if (onWorker || !QCoreApplication::instance())
        delete document;
    else
        runOnWorker([document] { delete document; });
}

struct Loaded {
    std::shared_ptr<QPdfDocument> document;
    QList<QSizeF> pageSizes;
};

Loaded read(const QString& path) {
    std::shared_ptr<QPdfDocument> document(new QPdfDocument, deleteOnWorker);
    // The null document of this empty result is what load turns into Status::Error.
    if (document->load(path) != QPdfDocument::Error::None) return {};
    Loaded loaded{document, {}};
    for (int page = 0; page < document->pageCount(); ++page)
        loaded.pageSizes.append(document->pagePointSize(page));
    return loaded;
}

} // namespace

PdfPreviewDocument::PdfPreviewDocument(QObject* parent)
    : QObject(parent) {}

PdfPreviewDocument::~PdfPreviewDocument() = default;

void PdfPreviewDocument::setSource(const QUrl& source) {
    if (source == m_source) return;
    m_source = source;
    emit sourceChanged();
    // Raised for a source that is not a local file too, so a load still under way cannot fill in
    // its document afterwards.
    const quint64 generation = ++m_generation;
    m_document.reset();
    m_pageSizes.clear();
    m_status = source.isLocalFile() ? Status::Loading : Status::Null;
    emit statusChanged();
    if (m_status == Status::Loading) load(source.toLocalFile(), generation);
}

QCoro::Task<> PdfPreviewDocument::load(QString path, quint64 generation) {
    QPointer<PdfPreviewDocument> self(this);
    // Made before it is awaited: a temporary in the awaited expression is destroyed twice by
    // the compiler's coroutines.
    QFuture<Loaded> reading = runOnWorker([path] { return read(path); });
    Loaded loaded = co_await reading;
    // self is tested first: m_generation cannot be read once the object is gone.
    if (!self || generation != m_generation) co_return;
    m_document = std::move(loaded.document);
    m_pageSizes = std::move(loaded.pageSizes);
    m_status = m_document ? Status::Ready : Status::Error;
    emit statusChanged();
}

qreal PdfPreviewDocument::maxPageWidth() const {
    qreal widest = 0;
    for (const QSizeF& size : m_pageSizes)
        widest = std::max(widest, size.width());
    return widest;
}

QSizeF PdfPreviewDocument::pagePointSize(int page) const {
    if (page < 0 || page >= m_pageSizes.size() || m_pageSizes[page].isEmpty()) return {1, 1};
    return m_pageSizes[page];
}

QFuture<QImage> PdfPreviewDocument::render(int page, QSize size,
                                           std::shared_ptr<std::atomic_bool> wanted) const {
    if (!m_document || page < 0 || page >= m_pageSizes.size() || size.isEmpty())
        return QtFuture::makeReadyFuture(QImage());
    const qint64 pixels = qint64(size.width()) * size.height();
    if (pixels > pixelLimit) {
        // The root spreads the cut over both sides: 8192 by 8192 is four times the limit, so
        // shrink is 0.5 and the page is drawn at 4096 by 4096.
        const double shrink = std::sqrt(double(pixelLimit) / double(pixels));
        size = QSize(std::max(1, int(size.width() * shrink)),
                     std::max(1, int(size.height() * shrink)));
    }
    return runOnWorker([document = m_document, page, size, wanted = std::move(wanted)] {
        if (!wanted->load()) return QImage();
        return document->render(page, size);
    });
}
