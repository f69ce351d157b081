import QtQuick
import Korvu.Controls
import Korvu.Chat

// The live status card at the foot of a running turn: what the agent does, the time spent in
// the step, the characters streamed, a blinking cursor and the hint to stop. Redrawn every
// half second.
Item {
    id: status

    property string text
    property var startedAt
    property real chars: 0
    property date now: new Date()

    readonly property bool hasStart: startedAt !== undefined && startedAt !== null
                                     && !isNaN(startedAt.getTime())

    implicitHeight: row.implicitHeight + 18
    implicitWidth: row.implicitWidth + 24
    Accessible.role: Accessible.StatusBar
    Accessible.name: TextBounds.name("[en cours] " + label.text)

    Timer {
        interval: 500
        repeat: true
        running: status.visible
        onTriggered: status.now = new Date()
    }
    CardBackground {
        anchors.fill: parent
        radius: Theme.R.md
        fill: Theme.surface
        stroke: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.25)
    }
    Row {
        id: row
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(implicitWidth, status.width - 24)
        spacing: 8
        PlainText {
            anchors.verticalCenter: parent.verticalCenter
            text: "[en cours]"
            font.family: "monospace"
            font.pixelSize: 10
            font.weight: Font.Medium
            color: Theme.textSecondary
        }
        PlainText {
            id: label
            objectName: "statusText"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, Math.max(40, status.width - 24 - fixed.implicitWidth - 8))
            text: status.text === "" ? "Reflexion" : status.text
            elide: Text.ElideMiddle
            font.family: "monospace"
            font.pixelSize: 11
            color: Theme.text
        }
        Row {
            id: fixed
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            PlainText {
                objectName: "statusElapsed"
                anchors.verticalCenter: parent.verticalCenter
                visible: status.hasStart
                text: status.hasStart ? ChatFormat.elapsedLabel(status.startedAt, status.now) : ""
                font.family: "monospace"
                font.pixelSize: 10
                color: Theme.textSecondary
            }
            PlainText {
                anchors.verticalCenter: parent.verticalCenter
                visible: status.chars >= 1
                text: "·"
                color: Theme.textTertiary
            }
            PlainText {
                objectName: "statusVolume"
                anchors.verticalCenter: parent.verticalCenter
                visible: status.chars >= 1
                text: ChatFormat.volumeLabel(status.chars)
                font.family: "monospace"
                font.pixelSize: 10
                color: Theme.textSecondary
            }
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 8
                height: 13
                color: "transparent"
                Rectangle {
                    x: 1
                    width: 7
                    height: 13
                    color: Theme.accent
                    opacity: ChatFormat.cursorOn(status.now) ? 1 : 0
                }
            }
            PlainText {
                anchors.verticalCenter: parent.verticalCenter
                leftPadding: 2
                text: "Esc pour arreter"
                font.pixelSize: 9
                color: Qt.rgba(Theme.textTertiary.r, Theme.textTertiary.g, Theme.textTertiary.b, 0.7)
            }
        }
    }
}
