import QtQuick
import QtQuick.Pdf
import Korvu.Controls

// A PDF, scaled to the pane's width, all its pages one under the other. The same file keeps
// its page and zoom; another one is opened anew. A file that is no PDF leaves the view empty.
Item {
    id: view

    property url url

    PdfDocument {
        id: document
        source: view.url
        onStatusChanged: if (status === PdfDocument.Ready) pages.scaleToWidth(view.width, view.height)
    }
    PdfMultiPageView {
        id: pages
        objectName: "pdfPages"
        anchors.fill: parent
        document: document
    }
}
