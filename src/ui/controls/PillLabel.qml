import QtQuick
import Korvu.Controls

// A small label with a symbol on a rounded surface; raised while active or pointed at.
Item {
    id: pill

    property string icon
    property string text
    property bool active: false
    property color tint: Theme.accent

    readonly property bool hovering: hover.hovered
    readonly property color contentColor: active || hovering ? Theme.text : Theme.textSecondary
    readonly property color backgroundColor: active || hovering ? Theme.surfaceHover
                                                                : Theme.surface

    Accessible.role: Accessible.StaticText
    Accessible.name: TextBounds.name(text)

    implicitWidth: row.implicitWidth + 18
    implicitHeight: row.implicitHeight + 12

    Rectangle {
        anchors.fill: parent
        radius: Theme.R.sm
        color: pill.backgroundColor
        Behavior on color {
            ColorAnimation {
                duration: 120
                easing.type: Easing.OutQuad
            }
        }
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 5
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: pill.icon
            pointSize: 10
            color: pill.active ? pill.tint : pill.contentColor
        }
        PlainText {
            anchors.verticalCenter: parent.verticalCenter
            text: pill.text
            font.pixelSize: 11
            font.weight: Font.Medium
            color: pill.contentColor
            maximumLineCount: 1
            wrapMode: Text.NoWrap
            Accessible.ignored: true
            Behavior on color {
                ColorAnimation {
                    duration: 120
                    easing.type: Easing.OutQuad
                }
            }
        }
    }
    HoverHandler {
        id: hover
    }
}
