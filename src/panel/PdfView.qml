import QtQuick
import QtQuick.Pdf
import Korvu.Controls

// A PDF, its pages one under the other, scaled to the pane's width. The same file keeps its
// page and zoom; another one is opened anew. A file that is no PDF leaves the view empty.
Item {
    id: view

    property url url

    // The scale that fits the first page's width into the pane, clear of the scroll bar that the
    // view lays beside its pages.
    function fit() {
        if (document.status !== PdfDocument.Ready || document.pageCount < 1 || view.width <= 60)
            return
        pages.renderScale = (view.width - 60) / Math.max(1, document.pagePointSize(0).width)
    }

    clip: true
    onWidthChanged: fit()

    PdfDocument {
        id: document
        source: view.url
        // The multi-page view sets its scale back to 1 as a document loads, after this
        // handler: the fit is applied once it is done.
        onStatusChanged: Qt.callLater(view.fit)
    }
    PdfMultiPageView {
        id: pages
        objectName: "pdfPages"
        anchors.fill: parent
        document: document
        onRenderScaleChanged: if (renderScale === 1) Qt.callLater(view.fit)
    }
}
