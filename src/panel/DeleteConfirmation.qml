import QtQuick
import Korvu.Controls
import Korvu.Panel

// The question before an entry of the workspace is deleted.
Column {
    id: alert

    property WorkspacePanelController controller: null
    readonly property var deleting: controller ? controller.deleting : ({})

    width: 360
    padding: 20
    spacing: 12

    onDeletingChanged: if (deleting.title !== undefined) cancelButton.forceActiveFocus(Qt.PopupFocusReason)

    PlainText {
        width: alert.width - 40
        text: alert.deleting.title ?? ""
        wrapMode: Text.Wrap
        font.pixelSize: 14
        font.weight: Font.DemiBold
        color: Theme.text
    }
    PlainText {
        width: alert.width - 40
        text: alert.deleting.message ?? ""
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: Theme.textSecondary
    }
    Row {
        anchors.right: parent.right
        anchors.rightMargin: 20
        spacing: 8
        ActionButton {
            id: cancelButton
            objectName: "cancelDelete"
            text: "Annuler"
            onClicked: alert.controller.cancelDelete()
        }
        ActionButton {
            objectName: "confirmDelete"
            text: "Supprimer"
            prominent: true
            destructive: true
            onClicked: alert.controller.confirmDelete()
        }
    }
}
