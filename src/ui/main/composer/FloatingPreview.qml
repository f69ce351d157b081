import QtQuick
import Korvu.Controls

// The floating page preview: a title bar to drag it by, with buttons to fold it to its bar,
// open the page in the browser and put it away on the window's edge, over the live page and its
// resize handle. Its offset, size and folded state belong to the owner, which hears every
// change through the signals; the page reloads whenever the path or the revision changes.
Item {
    id: preview

    property url url
    property string path
    property int revision: 0
    property size offset: Qt.size(0, 0)
    property size size: Qt.size(380, 270)
    property bool collapsed: false

    readonly property bool hovering: hover.hovered
    // The page view's identity: a new one loads the page again.
    readonly property string pageIdentity: "pip-" + path + "-" + revision + "|" + url

    signal offsetMoved(size offset)
    signal sizeMoved(size size)
    signal collapseToggled
    signal closeRequested
    signal openPathRequested(string path)

    // A resize drag from `base` by (dx, dy), within 280 x 180 and 900 x 700.
    function resized(base, dx, dy) {
        return Qt.size(Math.min(Math.max(base.width + dx, 280), 900),
                       Math.min(Math.max(base.height + dy, 180), 700))
    }

    width: size.width
    height: bar.height + (collapsed ? 0 : size.height)
    clip: true
    Behavior on height {
        NumberAnimation {
            duration: 150
            easing.type: Easing.OutQuad
        }
    }

    CardBackground {
        anchors.fill: parent
        radius: Theme.R.md
        fill: Theme.panel
    }
    HoverHandler {
        id: hover
    }
    // A window of its own: a press of any button on its bar, its handle or its edges reaches
    // nothing under it (a right click opens no menu of a row hidden beneath). The drags take
    // the press over once they move.
    TapHandler {
        gesturePolicy: TapHandler.WithinBounds
        acceptedButtons: Qt.AllButtons
    }

    Rectangle {
        id: bar
        objectName: "previewBar"
        width: parent.width
        height: barRow.implicitHeight + 8
        color: Theme.surfaceHover
        radius: Theme.R.md
        Rectangle {
            y: parent.height / 2
            width: parent.width
            height: parent.height / 2
            color: Theme.surfaceHover
            visible: !preview.collapsed
        }
        // Dragging the bar moves the window; the offset is not bounded.
        DragHandler {
            id: barDrag
            target: null
            dragThreshold: 10
            property size base
            onActiveChanged: if (active)
                                 base = preview.offset
            onTranslationChanged: if (active)
                                      preview.offsetMoved(Qt.size(base.width + translation.x,
                                                                  base.height + translation.y))
        }
        Row {
            id: barRow
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 16
            spacing: 6
            SymbolIcon {
                id: pipMark
                anchors.verticalCenter: parent.verticalCenter
                name: "pip"
                pointSize: 9
                color: Theme.accent
            }
            PlainText {
                objectName: "floatingPath"
                anchors.verticalCenter: parent.verticalCenter
                width: barRow.width - pipMark.width - barButtons.width - 6 * 2 - 6
                text: preview.path
                font.family: "monospace"
                font.pixelSize: 10
                color: Theme.textSecondary
                elide: Text.ElideLeft
                maximumLineCount: 1
                wrapMode: Text.NoWrap
            }
            Row {
                id: barButtons
                anchors.verticalCenter: parent.verticalCenter
                IconButton {
                    objectName: "collapsePreview"
                    systemName: preview.collapsed ? "chevron.up" : "chevron.down"
                    size: 9
                    side: 20
                    help: preview.collapsed ? "Deplier" : "Reduire a la barre"
                    action: () => preview.collapseToggled()
                }
                IconButton {
                    objectName: "openPreviewInBrowser"
                    systemName: "arrow.up.forward.app"
                    size: 9
                    side: 20
                    help: "Ouvrir en grand dans le navigateur"
                    action: () => preview.openPathRequested(preview.path)
                }
                IconButton {
                    objectName: "dockPreview"
                    systemName: "chevron.right"
                    size: 9
                    side: 20
                    help: "Replier sur le bord — un clic sur l'onglet la rouvre a tout moment"
                    action: () => preview.closeRequested()
                }
            }
        }
    }

    // The page, made anew for each identity; gone while folded.
    Repeater {
        model: !preview.visible || preview.collapsed || preview.url.toString() === "" ? []
                                                                                  : [preview.pageIdentity]
        delegate: Item {
            id: web
            // Made through the gate, not a Loader: a view dropped while a load is deciding
            // keeps its engine until it is deleted with this item.
            property Item item: null
            objectName: "floatingWebPreview"
            x: 0
            y: bar.height
            width: preview.size.width
            height: preview.size.height
            // The web engine starts with the first page shown.
            Component.onCompleted: {
                item = WebViewGate.make(Qt.resolvedUrl("WebPreviewView.qml"), web, {
                    "url": preview.url
                })
                if (item)
                    item.anchors.fill = web
            }
        }
    }

    // The resize handle over the page's bottom-trailing corner.
    Item {
        id: handle
        objectName: "resizeHandle"
        visible: !preview.collapsed
        x: preview.width - width
        y: preview.height - height
        width: 22
        height: 22
        SymbolIcon {
            anchors.centerIn: parent
            name: "line.diagonal"
            pointSize: 9
            rotation: 45
            color: Theme.textTertiary
        }
        DragHandler {
            target: null
            dragThreshold: 10
            property size base
            onActiveChanged: if (active)
                                 base = preview.size
            onTranslationChanged: if (active)
                                      preview.sizeMoved(preview.resized(base, translation.x,
                                                                        translation.y))
        }
    }

    Rectangle {
        objectName: "previewBorder"
        anchors.fill: parent
        radius: Theme.R.md
        color: "transparent"
        border.color: Qt.rgba(1, 1, 1, preview.hovering ? 0.1 : 0.06)
    }
}
