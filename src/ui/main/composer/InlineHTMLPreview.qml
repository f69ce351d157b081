import QtQuick
import Korvu.Controls

// The card under the latest write of a page: its path with the buttons that float it and open
// it in the browser, over the live page, 400 points high. The transcript gives it a new identity
// at each workspace change, which loads the page afresh.
Item {
    id: card

    property url url
    property string path
    // Called with the path; the pip button shows only when `onPip` is set.
    property var onOpenPath: null
    property var onPip: null

    implicitHeight: header.height + 1 + 400

    CardBackground {
        anchors.fill: parent
        radius: Theme.R.lg
        fill: Theme.surface
    }
    Item {
        id: clipped
        anchors.fill: parent
        clip: true
        Rectangle {
            id: header
            width: parent.width
            height: headerRow.implicitHeight + 12
            color: Theme.surface
            radius: Theme.R.lg
            Rectangle {
                y: parent.height / 2
                width: parent.width
                height: parent.height / 2
                color: Theme.surface
            }
            Row {
                id: headerRow
                x: 10
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 20
                spacing: 6
                SymbolIcon {
                    id: mark
                    anchors.verticalCenter: parent.verticalCenter
                    name: "sparkles.rectangle.stack"
                    pointSize: 10
                    color: Theme.accent
                }
                PlainText {
                    objectName: "previewPath"
                    anchors.verticalCenter: parent.verticalCenter
                    width: headerRow.width - mark.width - buttons.width - 12
                    text: card.path
                    font.family: "monospace"
                    font.pixelSize: 10
                    color: Theme.textSecondary
                    elide: Text.ElideLeft
                    maximumLineCount: 1
                    wrapMode: Text.NoWrap
                }
                Row {
                    id: buttons
                    anchors.verticalCenter: parent.verticalCenter
                    IconButton {
                        objectName: "pipButton"
                        visible: card.onPip !== null && card.onPip !== undefined
                        systemName: "pip.enter"
                        size: 10
                        side: 22
                        help: "Garder sous les yeux : fenetre flottante deplacable, redimensionnable, reductible — elle suit les modifications en direct"
                        action: () => card.onPip(card.path)
                    }
                    IconButton {
                        objectName: "openInBrowser"
                        systemName: "arrow.up.forward.app"
                        size: 10
                        side: 22
                        help: "Ouvrir en grand dans le navigateur"
                        action: () => card.onOpenPath && card.onOpenPath(card.path)
                    }
                }
            }
        }
        Rectangle {
            id: divider
            y: header.height
            width: parent.width
            height: 1
            color: Theme.border
        }
        Item {
            id: web
            // The page, made once for this card (a new card loads the page afresh).
            property Item item: null
            objectName: "inlineWebPreview"
            y: divider.y + 1
            width: parent.width
            height: 400
            // The web engine starts with the first page shown. The page keeps to the server
            // that gives it.
            Component.onCompleted: {
                const address = card.url.toString()
                const end = address.indexOf("/", address.indexOf("//") + 2)
                item = WebViewGate.make(Qt.resolvedUrl("WebPreviewView.qml"), web, {
                    "url": card.url,
                    "origin": end > 0 ? address.substring(0, end) : ""
                })
                if (item)
                    item.anchors.fill = web
            }
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: Theme.R.lg
        color: "transparent"
        border.color: Theme.border
    }
}
