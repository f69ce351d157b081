import QtQuick
import QtQuick.Templates as T
import Korvu.Controls

// One kind of project in the chooser: its symbol, title and text, and a ring marked while it
// is the chosen kind. The whole card is the button; a screen reader reads it as a radio button.
T.AbstractButton {
    id: card

    property string symbol
    property string title
    property string description
    property bool selected: false
    // Chosen by Space or a click; Return is the sheet's main button, as on any choice.
    readonly property bool returnPresses: false

    focusPolicy: Qt.TabFocus
    checkable: false
    implicitHeight: Math.max(128, content.implicitHeight + 28)
    Accessible.role: Accessible.RadioButton
    Accessible.onPressAction: if (enabled) clicked()
    Accessible.name: title
    Accessible.description: description
    Accessible.checkable: true
    Accessible.checked: selected

    CardBackground {
        anchors.fill: parent
        radius: Theme.R.md
        fill: card.selected ? Theme.accentSoft : Theme.surface
        stroke: card.selected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.5)
                              : Theme.border
    }
    Rectangle {
        anchors.fill: parent
        radius: Theme.R.md
        color: "transparent"
        border.color: card.selected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.5)
                                    : Theme.border
    }
    Column {
        id: content
        x: 14
        y: 14
        width: card.width - 28
        spacing: 10
        Item {
            width: parent.width
            height: Math.max(icon.height, 16)
            SymbolIcon {
                id: icon
                anchors.verticalCenter: parent.verticalCenter
                name: card.symbol
                pointSize: 15
                color: card.selected ? Theme.accent : Theme.textSecondary
            }
            Rectangle {
                objectName: "selectionMark"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                radius: 8
                color: "transparent"
                border.width: 1.5
                border.color: card.selected ? Theme.accent : Theme.border
                Rectangle {
                    anchors.centerIn: parent
                    width: 8
                    height: 8
                    radius: 4
                    color: Theme.accent
                    visible: card.selected
                }
            }
        }
        PlainText {
            width: parent.width
            text: card.title
            font.pixelSize: 13
            font.weight: Font.DemiBold
            Accessible.ignored: true
        }
        PlainText {
            width: parent.width
            text: card.description
            wrapMode: Text.Wrap
            font.pixelSize: 11
            color: Theme.textTertiary
            Accessible.ignored: true
        }
    }
    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
    FocusRing {
        radius: Theme.R.md + 2
    }
}
