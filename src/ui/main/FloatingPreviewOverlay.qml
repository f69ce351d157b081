import QtQuick
import QtQuick.Templates as T
import Korvu.Controls
import Korvu.Main

// The floating page preview at the bottom-trailing corner, or, once docked, the edge tab that
// brings it back. Shown only for a page of the selected project that its preview server serves.
Item {
    id: overlay

    property AppView root: null

    readonly property bool available: root !== null && root.hasProject && root.pipPath !== ""
                                      && root.pipURL.toString() !== ""

    // The preview's card: a bar to drag it by, fold it and dock it, and the live page.
    Item {
        id: preview
        objectName: "floatingPreview"
        visible: overlay.available && !overlay.root.pipDocked
        width: overlay.root ? overlay.root.pipSize.width : 0
        height: overlay.root && overlay.root.pipCollapsed ? bar.height
                                                          : (overlay.root ? overlay.root.pipSize.height : 0)
        x: overlay.width - 20 - width + (overlay.root ? overlay.root.pipOffset.width : 0)
        y: overlay.height - 90 - height + (overlay.root ? overlay.root.pipOffset.height : 0)

        CardBackground {
            anchors.fill: parent
            radius: Theme.R.md
            fill: Theme.panel
        }
        Item {
            id: bar
            width: parent.width
            height: 30
            SymbolIcon {
                id: barIcon
                x: 10
                anchors.verticalCenter: parent.verticalCenter
                name: "pip"
                pointSize: 10
                color: Theme.accent
            }
            PlainText {
                anchors.left: barIcon.right
                anchors.leftMargin: 6
                anchors.right: barButtons.left
                anchors.verticalCenter: parent.verticalCenter
                text: overlay.root ? overlay.root.pipPath : ""
                elide: Text.ElideLeft
                font.family: "monospace"
                font.pixelSize: 10
                color: Theme.textSecondary
            }
            Row {
                id: barButtons
                anchors.right: parent.right
                anchors.rightMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                IconButton {
                    objectName: "collapsePreview"
                    systemName: "chevron.up.chevron.down"
                    size: 9
                    side: 22
                    action: () => overlay.root.pipCollapsed = !overlay.root.pipCollapsed
                }
                IconButton {
                    objectName: "dockPreview"
                    systemName: "xmark"
                    size: 9
                    side: 22
                    action: () => overlay.root.dockPip()
                }
            }
            DragHandler {
                id: drag
                target: null
                property size start
                onActiveChanged: if (active) start = overlay.root.pipOffset
                onTranslationChanged: if (active)
                    overlay.root.pipOffset = Qt.size(start.width + translation.x,
                                                     start.height + translation.y)
            }
        }
        Repeater {
            model: preview.visible && !overlay.root.pipCollapsed ? [overlay.root.workspaceRevision] : []
            delegate: Loader {
                id: web
                x: 1
                y: bar.height
                width: preview.width - 2
                height: preview.height - bar.height - 1
                source: Qt.resolvedUrl("WebPreviewView.qml")
                Binding {
                    target: web.item
                    property: "url"
                    value: overlay.root.pipURL
                    when: web.status === Loader.Ready
                }
            }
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
