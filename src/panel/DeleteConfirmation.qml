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

    // Guarded from its first frame: no key typed as it came, or held from before, deletes.
    onDeletingChanged: {
        if (deleting.title === undefined)
            return
        KeyPresses.guard(alert)
        cancelButton.forceActiveFocus(Qt.PopupFocusReason)
    }
    onVisibleChanged: if (visible) KeyPresses.guard(alert)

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
            approves: true
            onClicked: alert.controller.confirmDelete()
        }
    }
}
