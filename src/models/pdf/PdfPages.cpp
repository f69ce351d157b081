#include "models/pdf/PdfPages.h"

#include <QRectF>
#include <memory>
#include <poppler-qt6.h>
#include <type_traits>

extern "C" Q_DECL_EXPORT int korvu_pdf_pages(const QByteArray& data, QStringList& texts) {
    // A file that is no PDF is an ordinary outcome here, not worth a line on standard error.
    static const bool quiet = [] {
        Poppler::setDebugErrorFunction([](const QString&, const QVariant&) {}, QVariant());
        return true;
    }();
    Q_UNUSED(quiet);
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(data);
    if (!document) return -1;
    texts.clear();
    for (int i = 0; i < document->numPages(); ++i) {
        const std::unique_ptr<Poppler::Page> page = document->page(i);
        if (page) texts << page->text(QRectF());
    }
    return document->numPages();
}

// The entry's type is the one the program calls it through.
static_assert(std::is_same_v<decltype(&korvu_pdf_pages), PdfPages::Entry>);
