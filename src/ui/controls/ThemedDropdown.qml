import QtQuick
import Korvu.Controls
import QtQuick.Controls.Basic

// A face showing the current choice and a menu of the options. The choice lives with the
// caller: bind `selection` to it and write it back in `onChosen`. Without an explicit width
// the face is as wide as its text and chevron; with one, the text is cut in the middle. Tab
// reaches the face, Space or Return opens the menu, the arrows move in it.
Item {
    id: dropdown

    property var options: []
    property string selection
    // The shown text of an option.
    property var display: option => option

    readonly property bool hovering: hover.hovered
    readonly property string faceText: display(selection)

    signal chosen(string option)

    function open() {
        menu.popup(dropdown, 0, dropdown.height + 2)
    }

    activeFocusOnTab: true
    Accessible.role: Accessible.ButtonMenu
    Accessible.name: TextBounds.name(faceText)
    Accessible.onPressAction: open()
    Keys.onSpacePressed: open()
    Keys.onReturnPressed: open()
    Keys.onEnterPressed: open()

    CardBackground {
        anchors.fill: parent
        radius: Theme.R.sm
        fill: dropdown.hovering ? Theme.surfaceHover : Theme.surface
        stroke: Theme.border
    }
    // The face: label, a flexible space of at least 4 points, chevron, spaced 6 apart.
    readonly property real fixedParts: 10 + 6 + 4 + 6 + chevron.implicitWidth + 10

    implicitWidth: faceLabel.implicitWidth + fixedParts
    implicitHeight: Math.max(faceLabel.implicitHeight, chevron.implicitHeight) + 14

    PlainText {
        id: faceLabel
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(0, Math.min(implicitWidth, dropdown.width - dropdown.fixedParts))
        text: dropdown.faceText
        font.pixelSize: 12
        color: Theme.text
        elide: Text.ElideMiddle
        maximumLineCount: 1
        wrapMode: Text.NoWrap
        Accessible.ignored: true
    }
    SymbolIcon {
        id: chevron
        x: dropdown.width - 10 - width
        anchors.verticalCenter: parent.verticalCenter
        name: "chevron.up.chevron.down"
        pointSize: 8.5
        color: Theme.textTertiary
    }
    HoverHandler {
        id: hover
    }
    TapHandler {
        onTapped: dropdown.open()
    }
    FocusRing {}

    Menu {
        id: menu
        objectName: "dropdownMenu"
        // Read on the bus under the drop-down's own name.
        readonly property PopupName busName: PopupName {
            popup: menu
            name: dropdown.Accessible.name
        }
        // A menu opened from the keyboard gives the focus back to the face.
        property bool refocus: false
        onAboutToShow: refocus = dropdown.activeFocus
        onClosed: if (refocus) dropdown.forceActiveFocus(Qt.TabFocusReason)
        background: Rectangle {
            implicitWidth: 160
            color: Theme.surface
            border.color: Theme.borderStrong
            radius: Theme.R.sm
        }
        Instantiator {
            model: dropdown.options
            delegate: MenuItem {
                id: item
                required property var modelData
                readonly property bool showsCheckmark: modelData === dropdown.selection
                objectName: "dropdownItem"
                text: dropdown.display(modelData)
                Accessible.onPressAction: if (enabled) clicked()
                Accessible.name: TextBounds.name(text)
                // A choice may rebuild the options, this item among them: it is handed on once
                // the menu has closed and let go of the item.
                onTriggered: {
                    const value = modelData
                    menu.close()
                    Qt.callLater(() => dropdown.chosen(value))
                }
                contentItem: Row {
                    spacing: 6
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "checkmark"
                        pointSize: 11
                        color: Theme.text
                        opacity: item.showsCheckmark ? 1 : 0
                    }
                    PlainText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: item.text
                        color: Theme.text
                        Accessible.ignored: true
                    }
                }
                background: Rectangle {
                    color: item.highlighted ? Theme.surfaceHover : "transparent"
                    radius: Theme.R.sm
                }
            }
            onObjectAdded: (index, object) => menu.insertItem(index, object)
            onObjectRemoved: (index, object) => menu.removeItem(object)
        }
    }
}
