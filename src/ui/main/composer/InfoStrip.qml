import QtQuick
import QtQuick.Controls.Basic
import Korvu.Controls
import Korvu.Composer

// The tab above the input card: what the engine is doing (compacting, working) or the offer to
// compact a long conversation. The card that follows overlaps its lower 18 points.
Item {
    id: strip

    property ComposerController controller: null
    readonly property string kind: controller ? controller.stripKind : ""

    implicitHeight: kind === "" ? 0 : line.implicitHeight + 8 + 22
    visible: kind !== ""

    Rectangle {
        x: 40
        width: parent.width - 80
        height: parent.height
        color: Theme.panel
        radius: 12
        // Only the top corners are round.
        Rectangle {
            y: parent.height - 12
            width: parent.width
            height: 12
            color: Theme.panel
        }
    }
    Row {
        id: line
        x: 40 + 14
        y: 8
        width: parent.width - 80 - 28
        spacing: 7
        height: Math.max(text.implicitHeight, actions.implicitHeight)

        Spinner {
            visible: strip.kind === "compacting"
            anchors.verticalCenter: parent.verticalCenter
            width: 12
            height: 12
            running: visible
            name: "Compactage en cours"
        }
        Rectangle {
            visible: strip.kind === "working"
            anchors.verticalCenter: parent.verticalCenter
            width: 5
            height: 5
            radius: 2.5
            color: Theme.accent
        }
        SymbolIcon {
            visible: strip.kind === "longConversation"
            anchors.verticalCenter: parent.verticalCenter
            name: "arrow.down.right.and.arrow.up.left"
            pointSize: 8.5
            color: Theme.textTertiary
        }
        PlainText {
            id: text
            objectName: "stripText"
            anchors.verticalCenter: parent.verticalCenter
            width: line.width - 20 - (actions.visible ? actions.width + 8 : 8)
            text: strip.controller ? strip.controller.stripText : ""
            font.pixelSize: 11
            color: Theme.textTertiary
            elide: Text.ElideRight
            maximumLineCount: 1
            wrapMode: Text.NoWrap
        }
        Row {
            id: actions
            visible: strip.kind === "longConversation"
            anchors.verticalCenter: parent.verticalCenter
            spacing: 7
            Item {
                id: compactButton
                objectName: "compactButton"
                width: compactLabel.implicitWidth + 16
                height: compactLabel.implicitHeight + 6
                activeFocusOnTab: true
                Accessible.role: Accessible.Button
                Accessible.name: "Compacter"
                Accessible.onPressAction: strip.controller.compact()
                Keys.onSpacePressed: strip.controller.compact()
                Keys.onReturnPressed: strip.controller.compact()
                Rectangle {
                    anchors.fill: parent
                    radius: height / 2
                    color: Theme.surfaceHover
                }
                PlainText {
                    id: compactLabel
                    anchors.centerIn: parent
                    text: "Compacter"
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    Accessible.ignored: true
                }
                TapHandler {
                    onTapped: strip.controller.compact()
                }
                HoverHandler {
                    cursorShape: Qt.PointingHandCursor
                }
                FocusRing {
                    radius: height / 2 + 2
                }
            }
            IconButton {
                objectName: "dismissLongHint"
                anchors.verticalCenter: parent.verticalCenter
                systemName: "xmark"
                size: 8
                side: 16
                tint: Theme.textTertiary
                help: "Masquer"
                action: () => strip.controller.dismissLongHint()
            }
        }
    }
}
