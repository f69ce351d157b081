import QtQuick
import Korvu.Controls
import Korvu.Mail

// The command bar: one line for an order to the secretary, sent by Return or the arrow; while
// the desk works, the arrow gives way to "le secrétaire lit…". The text lives in the desk
// model, which ignores a send while it is busy.
Rectangle {
    id: barre

    property CourrielZoneControleur controleur: null

    readonly property bool occupe: controleur ? controleur.enCours : false
    readonly property string saisie: controleur ? controleur.saisie : ""

    color: Theme.panel
    implicitHeight: Math.max(champ.implicitHeight, 26) + 18
    height: implicitHeight

    Rectangle {
        width: parent.width
        height: 1
        color: Theme.border
    }
    SymbolIcon {
        id: etincelle
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        name: "sparkles"
        pointSize: 11
        color: Theme.accent
    }
    ChampCourriel {
        id: champ
        objectName: "champCommande"
        anchors.left: etincelle.right
        anchors.leftMargin: 9
        anchors.right: droite.left
        anchors.rightMargin: 9
        anchors.verticalCenter: parent.verticalCenter
        font.pixelSize: 13
        padding: 0
        nom: "Commande au secrétaire"
        placeholderText: barre.controleur && barre.controleur.commandeEnAttente !== ""
                         ? "Précise de quel message tu parles…"
                         : "Dis-moi ce que tu veux faire — « réponds à la banque qu'on paie vendredi »"
        text: barre.saisie
        onTextEdited: barre.controleur.saisie = text
        onAccepted: barre.controleur.envoyerCommande()
    }
    Item {
        id: droite
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        width: barre.occupe ? occupation.implicitWidth : envoyer.implicitWidth
        height: Math.max(occupation.implicitHeight, envoyer.implicitHeight)
        Row {
            id: occupation
            objectName: "barreOccupee"
            anchors.verticalCenter: parent.verticalCenter
            visible: barre.occupe
            spacing: 6
            Roue {
                anchors.verticalCenter: parent.verticalCenter
                taille: 11
                couleur: Theme.textTertiary
            }
            PlainText {
                anchors.verticalCenter: parent.verticalCenter
                text: "le secrétaire lit…"
                font.pixelSize: 11
                color: Theme.textTertiary
            }
        }
        BoutonCourriel {
            id: envoyer
            objectName: "envoyerCommande"
            anchors.verticalCenter: parent.verticalCenter
            visible: !barre.occupe
            forme: "capsule"
            margeH: 7
            margeV: 7
            icone: "arrow.up"
            tailleIcone: 11
            couleur: Theme.bg
            fond: Theme.accent
            Accessible.name: "Envoyer la commande"
            aide: "Envoyer la commande"
            enabled: barre.saisie.replace(/^[ \t]+|[ \t]+$/g, "") !== ""
            onClicked: barre.controleur.envoyerCommande()
        }
    }
}
