import QtQuick
import Korvu.Controls
import Korvu.Mail

// The desk's header: title, time of the last fetch, "Tout voir" (the ribbon) and "Relever";
// the ribbon under it while open.
Column {
    id: titre

    property CourrielZoneControleur controleur: null

    Item {
        width: parent.width
        height: 44
        Row {
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "envelope.open.fill"
                pointSize: 12
                color: Theme.accent
            }
            PlainText {
                anchors.verticalCenter: parent.verticalCenter
                text: "Le Bureau"
                font.pixelSize: 15
                font.weight: Font.DemiBold
            }
            PlainText {
                objectName: "releveA"
                anchors.verticalCenter: parent.verticalCenter
                visible: text !== ""
                text: titre.controleur ? titre.controleur.releveA : ""
                font.pixelSize: 10
                font.family: "monospace"
                color: Theme.textTertiary
            }
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            BoutonCourriel {
                id: toutVoir
                objectName: "toutVoir"
                text: "Tout voir"
                icone: "list.bullet"
                espacement: 5
                aide: "La liste brute des messages relevés — sans passer par la conversation"
                onClicked: titre.controleur.rubanOuvert = !titre.controleur.rubanOuvert
            }
            BoutonCourriel {
                objectName: "releverBureau"
                text: "Relever"
                icone: "arrow.clockwise"
                occupe: titre.controleur ? titre.controleur.enCours : false
                enabled: titre.controleur ? !titre.controleur.releveOccupe : false
                aide: "Relever la boîte et refaire le tri"
                onClicked: titre.controleur.releverMaintenant()
            }
        }
    }
    RubanToutView {
        objectName: "ruban"
        width: parent.width
        visible: titre.controleur ? titre.controleur.rubanOuvert : false
        height: visible ? implicitHeight : 0
        controleur: titre.controleur
        // Closed, it hands its focus to the button that opens it, ring shown: typing went on
        // into its hidden search field.
        onVisibleChanged: {
            if (!visible && toutVoir.visible && tientLeFocus())
                toutVoir.forceActiveFocus(Qt.TabFocusReason)
        }
    }
    Rectangle {
        width: parent.width
        height: 1
        color: Theme.border
    }
}
