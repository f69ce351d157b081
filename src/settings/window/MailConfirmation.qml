import QtQuick
import Korvu.Controls
import Korvu.Settings

// The confirmation of the mail configuration's deletion, over the settings window while the
// mail tab asks for it. A screen reader reads a dialog; it takes the keyboard focus on
// "Annuler", keeps Tab within it, and Escape answers "Annuler".
Item {
    id: overlay

    property MailSettings mail: null
    readonly property bool shown: mail !== null && mail.showSupprimer
    property Item returnFocus: null

    visible: shown
    onShownChanged: {
        if (shown) {
            // Guarded from its first frame: no key typed as it came, or held, deletes.
            KeyPresses.guard(dialog)
            returnFocus = Window.activeFocusItem
            cancel.forceActiveFocus(Qt.TabFocusReason)
        } else if (returnFocus) {
            returnFocus.forceActiveFocus(Qt.TabFocusReason)
            returnFocus = null
        }
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
    }
    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.45)
    }
    FocusScope {
        id: dialog
        objectName: "mailDeleteConfirmation"
        anchors.centerIn: parent
        width: 380
        height: column.implicitHeight + 36
        focus: overlay.shown
        Accessible.role: Accessible.Dialog
        Accessible.name: "Supprimer la configuration e-mail ?"
        Keys.onShortcutOverride: event => event.accepted = event.key === Qt.Key_Escape
        Keys.onEscapePressed: overlay.mail.annulerSuppression()

        Rectangle {
            anchors.fill: parent
            radius: Theme.R.lg
            color: Theme.panel
            border.color: Theme.border
        }
        Column {
            id: column
            x: 18
            y: 18
            width: parent.width - 36
            spacing: 12
            PlainText {
                width: parent.width
                text: "Supprimer la configuration e-mail ?"
                font.pixelSize: 14
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
            }
            PlainText {
                width: parent.width
                text: "La messagerie repartira à zéro : il faudra reconnecter ta boîte à la prochaine utilisation. Ta boîte elle-même n'est pas touchée."
                font.pixelSize: 11
                color: Theme.textSecondary
                wrapMode: Text.Wrap
            }
            Column {
                width: parent.width
                spacing: 8
                ConfirmButton {
                    id: confirm
                    objectName: "confirmMailDelete"
                    width: parent.width
                    text: "Tout supprimer (adresse, clé, e-mails relevés)"
                    destructive: true
                    approves: true
                    KeyNavigation.tab: cancel
                    KeyNavigation.backtab: cancel
                    onClicked: overlay.mail.confirmerSuppression()
                }
                ConfirmButton {
                    id: cancel
                    objectName: "cancelMailDelete"
                    width: parent.width
                    text: "Annuler"
                    KeyNavigation.tab: confirm
                    KeyNavigation.backtab: confirm
                    onClicked: overlay.mail.annulerSuppression()
                }
            }
        }
    }
}
