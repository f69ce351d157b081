import QtQuick
import Korvu.Controls
import Korvu.Panel

// A question laid over a sheet, which it darkens and keeps from clicks until answered: its
// title, its message, a cancelling and a confirming button. It takes the focus when shown.
Item {
    id: card

    property bool shown: false
    property string title
    property string message
    property string confirmText

    signal cancelled
    signal confirmed

    anchors.fill: parent
    visible: shown
    // Guarded from its first frame: no key typed as it came, or held from before, confirms.
    onShownChanged: {
        if (!shown)
            return
        KeyPresses.guard(card)
        cancelButton.forceActiveFocus(Qt.PopupFocusReason)
    }
    // Until it is answered the keys stay on it: Tab and Backtab go round its two buttons (see
    // their KeyNavigation), never to the rows hidden under it, and Escape answers no wherever
    // its focus is.
    Keys.onEscapePressed: card.cancelled()

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.45)
        radius: Theme.R.lg
        // Takes every click under the card; a screen reader reads it as the question.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            Accessible.role: Accessible.AlertMessage
            Accessible.name: card.title
        }
    }
    Rectangle {
        anchors.centerIn: parent
        width: 320
        height: content.implicitHeight
        radius: Theme.R.md
        color: Theme.panel
        border.color: Theme.borderStrong
        Column {
            id: content
            width: parent.width
            padding: 18
            spacing: 10
            PlainText {
                width: parent.width - 36
                text: card.title
                wrapMode: Text.Wrap
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
            PlainText {
                width: parent.width - 36
                text: card.message
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: Theme.textSecondary
            }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 18
                spacing: 8
                ActionButton {
                    id: cancelButton
                    objectName: "cancelConfirmation"
                    KeyNavigation.tab: confirmButton
                    KeyNavigation.backtab: confirmButton
                    text: "Annuler"
                    onClicked: card.cancelled()
                }
                ActionButton {
                    id: confirmButton
                    objectName: "confirmConfirmation"
                    KeyNavigation.tab: cancelButton
                    KeyNavigation.backtab: cancelButton
                    text: card.confirmText
                    prominent: true
                    destructive: true
                    approves: true
                    onClicked: card.confirmed()
                }
            }
        }
    }
}
