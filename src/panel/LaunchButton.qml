import QtQuick
import QtQuick.Templates as T
import Korvu.Controls

// The panel's launch button: the project's built application, launch script or site, with
// what it opens in small print. Reached by Tab, pressed by Space or Return.
T.AbstractButton {
    id: button

    property string symbol
    property string title
    property string detail
    property string help

    implicitHeight: line.implicitHeight + 16
    focusPolicy: Qt.TabFocus
    Accessible.onPressAction: if (enabled) clicked()
    Accessible.name: TextBounds.name(title + " " + detail)
    Accessible.description: help
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()

    CardBackground {
        anchors.fill: parent
        radius: Theme.R.sm
        fill: button.hovered ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.2)
                             : Theme.accentSoft
        stroke: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.3)
    }
    Rectangle {
        anchors.fill: parent
        radius: Theme.R.sm
        color: "transparent"
        border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.3)
    }
    Row {
        id: line
        x: 10
        width: parent.width - 20
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: button.symbol
            pointSize: 12
            color: Theme.accent
        }
        PlainText {
            id: titleText
            anchors.verticalCenter: parent.verticalCenter
            text: button.title
            font.pixelSize: 12
            font.weight: Font.Medium
            color: Theme.accent
            Accessible.ignored: true
        }
        PlainText {
            anchors.verticalCenter: parent.verticalCenter
            width: line.width - 12 - 12 - titleText.implicitWidth
            horizontalAlignment: Text.AlignRight
            text: button.detail
            font.family: "monospace"
            font.pixelSize: 9
            color: Theme.accent
            opacity: 0.6
            elide: Text.ElideLeft
            maximumLineCount: 1
            wrapMode: Text.NoWrap
            Accessible.ignored: true
        }
    }
    PlainToolTip {
        visible: button.hovered && button.help !== ""
        text: button.help
    }
    FocusRing {}
}
