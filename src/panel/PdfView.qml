import QtQuick
import QtQuick.Controls.Basic
import Korvu.Controls
import Korvu.Panel

// A PDF, its pages one under the other, scaled to the pane's width. The document is read and
// its pages drawn on a worker thread: a heavy page never holds the window. The same file keeps
// its place; another one is opened anew. A file that is no PDF leaves the view empty.
Item {
    id: view

    property url url
    // Points to pixels: the first page's width across the pane, clear of the scroll bar.
    readonly property real scale: pdf.status === PdfPreviewDocument.Ready
                                  && view.width > 60
                                  ? (view.width - 60) / pdf.pagePointSize(0).width : 1

    clip: true

    PdfPreviewDocument {
        id: pdf
        source: view.url
    }

    ListView {
        id: pages
        objectName: "pdfPages"
        anchors.fill: parent
        model: pdf.status === PdfPreviewDocument.Ready ? pdf.pageCount : 0
        spacing: 6
        topMargin: 2
        bottomMargin: 2
        // A page wider than the first scrolls sideways.
        contentWidth: Math.max(width, pdf.maxPageWidth * view.scale + 60)
        flickableDirection: Flickable.AutoFlickIfNeeded
        boundsBehavior: Flickable.StopAtBounds
        reuseItems: true
        // A stop of Tab: the keys scroll the pages as the scroll bars do.
        activeFocusOnTab: true
        keyNavigationEnabled: false
        Accessible.role: Accessible.List
        Accessible.name: "Document PDF"
        readonly property real step: 40
        function scrollBy(dx, dy) {
            const bottom = Math.max(originY, originY + contentHeight + bottomMargin - height)
            contentY = Math.max(originY - topMargin, Math.min(bottom, contentY + dy))
            contentX = Math.max(0, Math.min(Math.max(0, contentWidth - width), contentX + dx))
        }
        Keys.onPressed: event => {
            if (event.key === Qt.Key_Down)
                scrollBy(0, step)
            else if (event.key === Qt.Key_Up)
                scrollBy(0, -step)
            else if (event.key === Qt.Key_Right)
                scrollBy(step, 0)
            else if (event.key === Qt.Key_Left)
                scrollBy(-step, 0)
            else if (event.key === Qt.Key_PageDown || event.key === Qt.Key_Space)
                scrollBy(0, height - step)
            else if (event.key === Qt.Key_PageUp)
                scrollBy(0, -(height - step))
            else if (event.key === Qt.Key_Home)
                scrollBy(0, -(contentHeight + height))
            else if (event.key === Qt.Key_End)
                scrollBy(0, contentHeight + height)
            else
                return
            event.accepted = true
        }
        ScrollBar.vertical: ScrollBar {
            policy: ScrollBar.AsNeeded
        }
        ScrollBar.horizontal: ScrollBar {
            policy: ScrollBar.AsNeeded
        }

        delegate: Item {
            id: holder

            required property int index
            readonly property size points: pdf.pagePointSize(index)

            width: pages.contentWidth
            height: Math.round(points.height * view.scale)

            // The paper shows where the page goes while it is drawn.
            Rectangle {
                x: Math.round((holder.width - width) / 2)
                width: Math.round(holder.points.width * view.scale)
                height: holder.height
                color: "white"

                PdfPageItem {
                    id: page
                    objectName: "pdfPage"
                    anchors.fill: parent
                    document: pdf
                    page: holder.index
                }
                Spinner {
                    anchors.centerIn: parent
                    width: 24
                    height: 24
                    running: !page.drawn
                    visible: running
                }
            }
        }
    }

    FocusRing {
        control: pages
        anchors.margins: 0
        radius: 0
    }
    Spinner {
        objectName: "pdfLoading"
        anchors.centerIn: parent
        width: 28
        height: 28
        running: pdf.status === PdfPreviewDocument.Loading
        visible: running
    }
}
