import QtQuick
import QtQuick.Pdf
import Korvu.Controls

// A PDF, its pages one under the other, scaled to the pane's width. The same file keeps its
// page and zoom; another one is opened anew. A file that is no PDF leaves the view empty.
Item {
    id: view

    property url url

    clip: true

    PdfDocument {
        id: document
        source: view.url
    }
    PdfMultiPageView {
        id: pages
        objectName: "pdfPages"
        anchors.fill: parent
        document: document
        renderScale: document.pageCount > 0 && view.width > 40
                     ? (view.width - 40) / Math.max(1, document.pagePointSize(0).width) : 1
    }
}
