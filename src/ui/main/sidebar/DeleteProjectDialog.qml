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

    objectName: "deleteProjectDialog"
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    width: 360
    title: "Supprimer « " + confirm.projectName + " » ?"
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
                text: "Annuler"
                palette.button: Theme.surfaceHover
                palette.buttonText: Theme.text
                onClicked: confirm.close()
            }
            Button {
                objectName: "confirmDelete"
                Accessible.onPressAction: if (enabled) clicked()
                text: "Supprimer"
                palette.button: Qt.alpha(Theme.danger, 0.16)
                palette.buttonText: Theme.danger
                onClicked: {
                    confirm.close()
                    confirm.confirmed()
                }
            }
        }
    }
    onOpened: cancelButton.forceActiveFocus()
}
