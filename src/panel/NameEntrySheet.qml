import QtQuick
import QtQuick.Controls.Basic
import Korvu.Controls
import Korvu.Panel

// The name of a new file or folder, or the new name of an entry: a path relative to the
// workspace. "Valider" and Return take the trimmed name only while it is valid.
Column {
    id: sheet

    property WorkspacePanelController controller: null
    readonly property var request: controller ? controller.nameSheet : ({})
    // Why the entry cannot be renamed from here (a control character in its name).
    readonly property string refusal: request.refusal ?? ""
    readonly property bool valid: controller !== null && refusal === ""
                                  && controller.nameIsValid(field.text)

    function confirm() {
        if (valid)
            controller.confirmName(field.text)
    }

    width: 380
    padding: 20
    spacing: 14

    // Each time the sheet opens it holds the initial name, focused.
    onRequestChanged: {
        if (request.title === undefined)
            return
        field.text = request.initial
        field.selectAll()
        field.forceActiveFocus(Qt.PopupFocusReason)
    }

    PlainText {
        text: sheet.request.title ?? ""
        font.pixelSize: 14
        font.weight: Font.DemiBold
        color: Theme.text
    }
    Item {
        width: sheet.width - 40
        height: field.implicitHeight
        CardBackground {
            anchors.fill: parent
            radius: Theme.R.sm
            fill: Theme.surface
            stroke: Theme.border
        }
        TextField {
            id: field
            objectName: "nameField"
            anchors.fill: parent
            leftPadding: 10
            rightPadding: 10
            topPadding: 8
            bottomPadding: 8
            background: null
            placeholderText: sheet.request.placeholder ?? ""
            placeholderTextColor: Theme.textTertiary
            font.family: "monospace"
            font.pixelSize: 13
            color: Theme.text
            selectionColor: Theme.accentSoft
            selectedTextColor: Theme.text
            Accessible.name: TextBounds.name(sheet.request.title ?? "")
            onAccepted: sheet.confirm()
        }
    }
    PlainText {
        objectName: "nameHelp"
        visible: sheet.refusal === ""
        width: sheet.width - 40
        wrapMode: Text.Wrap
        text: "Chemin relatif au workspace. Les sous-dossiers sont crees au besoin."
        font.pixelSize: 10
        color: Theme.textTertiary
    }
    // In the help's place.
    FailureLine {
        objectName: "nameRefusal"
        width: sheet.width - 40
        text: sheet.refusal
        font.pixelSize: 10
        color: Theme.warning
    }
    Row {
        anchors.right: parent.right
        anchors.rightMargin: 20
        spacing: 8
        ActionButton {
            objectName: "cancelName"
            text: "Annuler"
            onClicked: sheet.controller.cancelName()
        }
        ActionButton {
            objectName: "confirmName"
            text: "Valider"
            prominent: true
            enabled: sheet.valid
            onClicked: sheet.confirm()
        }
    }
}
