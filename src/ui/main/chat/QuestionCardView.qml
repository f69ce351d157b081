import QtQuick
import Korvu.Controls
import Korvu.Chat

// The agent's question: its options as rows to tick (one, or several), the recommended one
// marked and ticked at first; "Valider" (or Return) sends the ticked options in option order.
Item {
    id: card

    property string text
    property var options: []
    // How many the question holds, when `options` is already its shown head.
    property int optionCount: options.length
    property int recommended: -1
    property bool multiple: false
    // Ticked option positions.
    property var selected: []
    // The options made so far; the rest come a few a frame.
    property int built: firstBuilt
    readonly property int firstBuilt: 4

    signal answer(var selected)

    function click(index) {
        selected = ChatFormat.questionClicked(selected, index, multiple)
    }
    function validate() {
        if (selected.length > 0)
            answer(selected)
    }

    // Whether `item` is a field being typed in: its Return is its own.
    function typing(item) {
        return item !== null && (item instanceof TextInput || item instanceof TextEdit)
                && !item.readOnly
    }

    implicitHeight: column.implicitHeight + 24
    Accessible.role: Accessible.Grouping
    Accessible.name: TextBounds.name(text)

    // "Valider" is the window's default action: Return sends the choice wherever the focus is,
    // but in a field being typed in or on a button that takes its own Return. Each question is
    // guarded from its first frame: no key typed as it came, or held from before, answers it.
    Shortcut {
        sequences: ["Return", "Enter"]
        autoRepeat: false
        enabled: card.visible && card.selected.length > 0
                 && !card.typing(card.Window.activeFocusItem)
                 && !KeyPresses.takesReturn(card.Window.activeFocusItem)
        onActivated: if (KeyPresses.approves(card))
                         card.validate()
    }
    onOptionsChanged: {
        KeyPresses.guard(card)
        built = firstBuilt
    }
    Connections {
        target: card.built < optionRows.count ? card.Window.window : null
        function onAfterAnimating() { card.built += card.firstBuilt }
    }
    onTextChanged: KeyPresses.guard(card)

    CardBackground {
        anchors.fill: parent
        radius: Theme.R.md
        fill: Qt.rgba(Theme.surface.r, Theme.surface.g, Theme.surface.b, 0.7)
        stroke: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.25)
    }
    Column {
        id: column
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 10

        Row {
            width: parent.width
            spacing: 7
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "questionmark.circle"
                pointSize: 12
                color: Theme.accent
            }
            PlainText {
                objectName: "questionText"
                width: parent.width - 24
                // A question too long to show whole shows its head and says so.
                text: TextBounds.head(card.text, 4000)
                      + (card.text.length > 4000 ? "\n\n" + TextBounds.note(card.text, 4000,
                            "Le reste n'est pas montré.") : "")
                wrapMode: Text.Wrap
                font.pixelSize: 12
                font.weight: Font.Medium
                color: Theme.text
            }
        }

        Column {
            width: parent.width
            spacing: 6
            // A bounded head of bounded options, whatever the model asked; positions are kept.
            Repeater {
                id: optionRows
                model: TextBounds.items(card.options)
                // A few options at once, the others a few a frame: a hundred rows made in one
                // go held the thread for a third of a second as the question came.
                delegate: Loader {
                    id: slot
                    required property int index
                    required property string modelData
                    width: parent.width
                    active: index < card.built
                    height: item ? item.implicitHeight : 30
                    sourceComponent: ChatButton {
                        id: option
                        readonly property int index: slot.index
                        readonly property string modelData: slot.modelData
                        readonly property bool ticked: card.selected.indexOf(index) >= 0
                        objectName: "option" + index
                        width: slot.width
                        implicitHeight: optionRow.implicitHeight + 14
                        name: TextBounds.name(modelData)
                        Accessible.role: card.multiple ? Accessible.CheckBox : Accessible.RadioButton
                        Accessible.checkable: true
                        Accessible.checked: ticked
                        onActivated: card.click(index)
                        // Space ticks; Return sends, as anywhere in the card.
                        returnPresses: false

                        CardBackground {
                            anchors.fill: parent
                            radius: Theme.R.sm
                            fill: option.ticked ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.08)
                                                : Theme.surface
                            stroke: option.ticked ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.35)
                                                  : Theme.border
                        }
                        Rectangle {
                            anchors.fill: parent
                            radius: Theme.R.sm
                            color: "transparent"
                            border.width: 1
                            border.color: option.ticked
                                          ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.35)
                                          : Theme.border
                        }
                        Row {
                            id: optionRow
                            x: 10
                            width: parent.width - 20
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 8
                            SymbolIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: card.multiple ? (option.ticked ? "checkmark.square.fill" : "square")
                                                    : (option.ticked ? "largecircle.fill.circle" : "circle")
                                pointSize: 12
                                color: option.ticked ? Theme.accent : Theme.textTertiary
                            }
                            PlainText {
                                anchors.verticalCenter: parent.verticalCenter
                                width: Math.min(implicitWidth, optionRow.width - 20 - badge.width - 16)
                                text: option.modelData
                                wrapMode: Text.Wrap
                                font.pixelSize: 12
                                color: Theme.text
                            }
                            Rectangle {
                                id: badge
                                anchors.verticalCenter: parent.verticalCenter
                                visible: option.index === card.recommended
                                width: visible ? badgeText.implicitWidth + 12 : 0
                                height: badgeText.implicitHeight + 4
                                radius: height / 2
                                color: Theme.accentSoft
                                PlainText {
                                    id: badgeText
                                    anchors.centerIn: parent
                                    text: "recommande"
                                    font.pixelSize: 9
                                    font.weight: Font.Medium
                                    color: Theme.accent
                                }
                            }
                        }
                    }
                }
            }
            PlainText {
                objectName: "optionsMore"
                width: parent.width
                visible: text !== ""
                text: TextBounds.more(card.optionCount,
                                      "Seules les options montrées peuvent être choisies.")
                wrapMode: Text.Wrap
                font.pixelSize: 10
                color: Theme.textTertiary
            }
        }

        Item {
            width: parent.width
            height: validateButton.height
            PlainText {
                anchors.verticalCenter: parent.verticalCenter
                text: card.multiple ? "Plusieurs choix possibles." : "Un seul choix."
                font.pixelSize: 10
                color: Theme.textTertiary
            }
            ChatButton {
                id: validateButton
                objectName: "validateButton"
                anchors.right: parent.right
                enabled: card.selected.length > 0
                implicitWidth: validateText.implicitWidth + 32
                implicitHeight: validateText.implicitHeight + 12
                name: "Valider"
                approves: true
                onActivated: card.validate()
                Rectangle {
                    anchors.fill: parent
                    radius: height / 2
                    color: validateButton.enabled ? Theme.accent : Theme.surfaceHover
                }
                PlainText {
                    id: validateText
                    anchors.centerIn: parent
                    text: "Valider"
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    color: Theme.bg
                }
            }
        }
    }
}
