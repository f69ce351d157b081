#pragma once

#include <QCoroTask>
#include <QFuture>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSizeF>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <atomic>
#include <memory>

class QPdfDocument;

/// The PDF that the media preview shows, read and drawn on one worker thread that all PDF work
/// shares: the PDF reader serialises every call behind one lock, which drawing a heavy page
/// holds for seconds, so the window's thread never calls it. Gives the view the number and
/// sizes of the pages, and each `PdfPageItem` its page drawn at its size. Made by the view.
class PdfPreviewDocument : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY statusChanged)
    // The widest page's width, in points.
    Q_PROPERTY(qreal maxPageWidth READ maxPageWidth NOTIFY statusChanged)

public:
    enum class Status {
        Null,
        Loading,
        Ready,
        Error
    };
    Q_ENUM(Status)

    // Past this many pixels a page is drawn smaller and scaled up: a poster-sized page fitted
    // to the pane's width would otherwise take gigabytes.
    static constexpr qint64 pixelLimit = 4096LL * 4096;

    explicit PdfPreviewDocument(QObject* parent = nullptr);
    ~PdfPreviewDocument() override;

    [[nodiscard]] QUrl source() const { return m_source; }
    void setSource(const QUrl& source);
    [[nodiscard]] Status status() const { return m_status; }
    [[nodiscard]] int pageCount() const { return int(m_pageSizes.size()); }
    [[nodiscard]] qreal maxPageWidth() const;
    // A page's size in points; (1, 1) outside the document.
    Q_INVOKABLE QSizeF pagePointSize(int page) const;

    // `page` drawn at `size` pixels (bounded by `pixelLimit`) on the worker, transparent where
    // the page draws nothing; a null image when the page cannot be drawn, or when `wanted` was
    // cleared before its turn came.
    [[nodiscard]] QFuture<QImage> render(int page, QSize size,
                                         std::shared_ptr<std::atomic_bool> wanted) const;

signals:
    void sourceChanged();
    void statusChanged();

private:
    QCoro::Task<> load(QString path, quint64 generation);

    QUrl m_source;
    Status m_status = Status::Null;
    QList<QSizeF> m_pageSizes;
    // Made, used and deleted on the worker only.
    std::shared_ptr<QPdfDocument> m_document;
    // Counts the loads, so that a document read late is dropped when another one came.
    quint64 m_generation = 0;
};
