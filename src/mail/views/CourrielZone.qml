import QtQuick
import Korvu.Controls
import Korvu.Mail

// The mail area, in place of the chat: a header (back, envelope, "Courriel" and, with an
// account, the fetch button) over the desk when an account is configured, else the
// onboarding. The body follows the controller's configuration snapshot, read anew when the
// area is made (the controller outlives it), then faded on each change.
Rectangle {
    id: zone

    property CourrielZoneControleur controleur: null

    readonly property bool configure: controleur ? controleur.configure : false
    // Neither body is made before the snapshot is read.
    property bool pret: false

    Component.onCompleted: {
        if (controleur) controleur.rafraichirConfiguration()
        pret = true
    }

    color: Theme.bg

    Column {
        id: entete
        width: parent.width
        Item {
            width: parent.width
            height: 40
            Row {
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 9
                IconButton {
                    objectName: "retourChat"
                    anchors.verticalCenter: parent.verticalCenter
                    systemName: "chevron.left"
                    size: 12
                    side: 26
                    tint: Theme.textSecondary
                    help: "Retour au chat"
                    action: () => zone.controleur.fermer()
                }
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "envelope.fill"
                    pointSize: 11
                    color: Theme.accent
                }
                PlainText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Courriel"
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
            }
            BoutonCourriel {
                objectName: "releverZone"
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                visible: zone.configure
                text: "Relever"
                icone: "arrow.clockwise"
                occupe: zone.controleur ? zone.controleur.storeEnCours : false
                enabled: zone.controleur ? !zone.controleur.releveOccupe : false
                aide: "Relever la boîte et refaire le tri"
                onClicked: zone.controleur.relever()
            }
        }
        Rectangle {
            width: parent.width
            height: 1
            color: Theme.border
        }
        // A settings file that cannot be read looks like no account at all: said, with why.
        FailureLine {
            objectName: "reglagesIllisibles"
            x: 16
            width: parent.width - 32
            topPadding: 8
            bottomPadding: 8
            text: zone.controleur ? zone.controleur.reglagesIllisibles : ""
            color: Theme.warning
        }
    }

    Item {
        id: corps
        anchors.top: entete.bottom
        anchors.bottom: parent.bottom
        width: parent.width

        Loader {
            id: bureau
            objectName: "bureauLoader"
            anchors.fill: parent
            active: zone.pret && zone.configure
            opacity: zone.configure ? 1 : 0
            Behavior on opacity {
                enabled: zone.pret
                NumberAnimation {
                    duration: 200
                    easing.type: Easing.InOutQuad
                }
            }
            sourceComponent: BureauView {
                controleur: zone.controleur
            }
        }
        Loader {
            objectName: "accueilLoader"
            anchors.fill: parent
            active: zone.pret && !zone.configure
            sourceComponent: CourrielAccueilView {
                controleur: zone.controleur
            }
        }
    }
}
