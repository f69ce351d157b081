import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Korvu.Controls

// Asks before a project, its workspace and its conversations are deleted; `confirmed` once the
// person chose to delete.
Dialog {
    id: confirm

    // The project's name, as its row shows it.
    property string projectName

    signal confirmed

    // Return or Space presses the focused button, once per press; "Supprimer" `approves`: it
    // takes no key within the guard after the question's first frame, and reads disabled
    // meanwhile (see KeyPresses). A click is never held back.
    function pressByKey(event, button) {
        if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter && event.key !== Qt.Key_Space)
            return
        event.accepted = true
        if (!event.isAutoRepeat && (button.approves ? KeyPresses.approves(button) : KeyPresses.fresh()))
            button.clicked()
    }

    objectName: "deleteProjectDialog"
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    width: 360
    title: "Supprimer « " + TextBounds.isolated(TextBounds.line(confirm.projectName)) + " » ?"
    background: Rectangle {
        radius: Theme.R.lg
        color: Theme.surface
        border.color: Theme.border
    }
    header: PlainText {
        padding: 16
        bottomPadding: 4
        text: confirm.title
        wrapMode: Text.Wrap
        font.pixelSize: 13
        font.weight: Font.DemiBold
    }
    contentItem: PlainText {
        text: "Le projet, son workspace et toutes ses conversations seront effaces definitivement."
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: Theme.textSecondary
    }
    padding: 16
    footer: Item {
        implicitHeight: buttons.implicitHeight + 24
        Row {
            id: buttons
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Button {
                id: cancelButton
                objectName: "cancelDelete"
                Accessible.onPressAction: if (enabled) clicked()
                Keys.onPressed: event => confirm.pressByKey(event, cancelButton)
                Keys.onReleased: event => event.accepted = event.key === Qt.Key_Space
                text: "Annuler"
                palette.button: Theme.surfaceHover
                palette.buttonText: Theme.text
                onClicked: confirm.close()
            }
            Button {
                id: deleteButton
                objectName: "confirmDelete"
                property bool approves: true
                Accessible.onPressAction: if (enabled) clicked()
                Keys.onPressed: event => confirm.pressByKey(event, deleteButton)
                Keys.onReleased: event => event.accepted = event.key === Qt.Key_Space
                text: "Supprimer"
                palette.button: Qt.alpha(Theme.danger, 0.16)
                palette.buttonText: Theme.danger
                onClicked: {
                    // Said before the question goes: whoever waits for it to close knows.
                    confirm.confirmed()
                    confirm.close()
                }
            }
        }
    }
    onAboutToShow: KeyPresses.guard(buttons)
    // Its ring shows where the keys will go, however the question was asked.
    onOpened: cancelButton.forceActiveFocus(Qt.TabFocusReason)
}
