import QtQuick
import QtQuick.Templates as T
import Korvu.Controls
import Korvu.Composer
import Korvu.Main

// The floating page preview at the bottom-trailing corner, or, once docked, the edge tab that
// brings it back. Shown only for a page of the selected project that its preview server serves.
Item {
    id: overlay

    property AppView root: null

    // A part of the window the preview must leave free, the pending question's card: a
    // preview resting over it is lifted above it, as far as the top bar allows.
    property rect keepOff: Qt.rect(0, 0, 0, 0)

    // The preview's top: its resting place, moved by its offset, unless that covers `keepOff`.
    function topOf(preview) {
        const resting = overlay.restingArea.y
        const off = overlay.keepOff
        const covers = off.width > 0 && off.height > 0
                && preview.x < off.x + off.width && preview.x + preview.width > off.x
                && resting < off.y + off.height && resting + preview.height > off.y
        return covers ? Math.max(Math.min(resting, 52), off.y - 8 - preview.height) : resting
    }

    readonly property bool available: root !== null && root.hasProject && root.pipPath !== ""
                                      && root.pipURL.toString() !== ""

    // Where the shown preview rests (moved by its offset, before it keeps off `keepOff`), in
    // this item; empty while it is not shown. The transcript keeps its end clear of it.
    readonly property rect restingArea: {
        const preview = previewLoader.item
        if (!preview || !previewLoader.wanted)
            return Qt.rect(0, 0, 0, 0)
        return Qt.rect(preview.x, overlay.height - 90 - preview.height + preview.offset.height,
                       preview.width, preview.height)
    }

    // The preview near the bottom-trailing corner, moved by its offset; made, and its file read,
    // the first time a page is there to preview.
    Loader {
        id: previewLoader
        readonly property bool wanted: overlay.available && !overlay.root.pipDocked
        property bool made: false
        active: wanted || made
        source: "qrc:/Korvu/Composer/FloatingPreview.qml"
        onLoaded: {
            made = true
            const preview = item
            preview.objectName = "floatingPreview"
            preview.visible = Qt.binding(() => previewLoader.wanted)
            preview.url = Qt.binding(() => overlay.root ? overlay.root.pipURL : "")
            preview.path = Qt.binding(() => overlay.root ? overlay.root.pipPath : "")
            // Both counts only grow: their sum moves on every change of the workspace.
            preview.revision = Qt.binding(() => overlay.root ? overlay.root.workspaceRevision
                                                             + overlay.root.restoreCount : 0)
            preview.offset = Qt.binding(() => overlay.root ? overlay.root.pipOffset
                                                           : Qt.size(0, 0))
            preview.size = Qt.binding(() => overlay.root ? overlay.root.pipSize
                                                         : Qt.size(380, 270))
            preview.collapsed = Qt.binding(() => overlay.root ? overlay.root.pipCollapsed : false)
            preview.x = Qt.binding(() => overlay.width - 20 - preview.width + preview.offset.width)
            preview.y = Qt.binding(() => overlay.topOf(preview))
            preview.offsetMoved.connect(moved => overlay.root.pipOffset = moved)
            preview.sizeMoved.connect(resized => overlay.root.pipSize = resized)
            preview.collapseToggled.connect(() => overlay.root.pipCollapsed
                                                  = !overlay.root.pipCollapsed)
            preview.closeRequested.connect(() => overlay.root.dockPip())
            preview.openPathRequested.connect(path => overlay.root.openPath(path))
        }
    }

    // The edge tab of a docked preview.
    T.AbstractButton {
        id: edgeTab
        objectName: "edgeTab"
        readonly property real radius: 9
        visible: overlay.available && overlay.root.pipDocked
        x: overlay.width - width + radius
        y: overlay.height - 150 - height
        width: tabRow.implicitWidth + 9 + 7 + radius
        height: tabRow.implicitHeight + 20
        focusPolicy: Qt.TabFocus
        Accessible.onPressAction: if (enabled) clicked()
        Accessible.name: tabTip.text
        onClicked: overlay.root.undockPip()
        Keys.onReturnPressed: edgeTab.clicked()
        Keys.onEnterPressed: edgeTab.clicked()

        Rectangle {
            anchors.fill: parent
            radius: edgeTab.radius
            color: Theme.panel
            border.color: Qt.rgba(1, 1, 1, 0.06)
        }
        Row {
            id: tabRow
            x: 9
            anchors.verticalCenter: parent.verticalCenter
            spacing: 5
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "chevron.left"
                pointSize: 8
                color: Theme.textSecondary
            }
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "pip"
                pointSize: 10
                color: Theme.textSecondary
            }
        }
        HoverHandler {
            id: tabHover
            cursorShape: Qt.PointingHandCursor
        }
        PlainToolTip {
            id: tabTip
            visible: tabHover.hovered
            text: "Rouvrir l'apercu de " + (overlay.root ? overlay.root.pipPath : "")
        }
        FocusRing {
            radius: edgeTab.radius + 2
        }
    }
}
