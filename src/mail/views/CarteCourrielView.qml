import QtQuick
import Korvu.Controls
import Korvu.Mail

// A mail presented on the desk: urgency, sender, date, subject, why it matters, a preview
// and, while the card is open, one chip per suggested follow-up. Dimmed with its state chip
// once handled; one faint line when the mail has left the store.
Item {
    id: carte

    property Item tour: null
    property CourrielZoneControleur controleur: tour ? tour.controleur : null

    readonly property bool proposee: tour ? tour.etat === "proposee" : false

    implicitHeight: tour && tour.mailTrouve ? cadre.height : sortie.implicitHeight

    LigneBureau {
        id: sortie
        width: parent.width
        visible: !carte.tour.mailTrouve
        opacity: 0.5
        icone: "tray"
        tailleIcone: 10
        couleurIcone: Theme.textTertiary
        texte: "Message sorti de la boîte"
    }

    Item {
        id: cadre
        objectName: "carteCourriel"
        visible: carte.tour.mailTrouve
        x: 8
        width: parent.width - 8
        height: pile.implicitHeight + 28
        opacity: carte.proposee ? 1 : 0.55
        Accessible.role: Accessible.Grouping
        Accessible.name: TexteCourriel.nom(carte.tour.sujet)

        CardBackground {
            anchors.fill: parent
            radius: Theme.R.lg
            fill: Theme.surface
        }
        Column {
            id: pile
            x: 14
            y: 14
            width: parent.width - 28
            spacing: 8
            Item {
                width: parent.width
                height: Math.max(expediteur.implicitHeight, puceEtat.height)
                Row {
                    anchors.left: parent.left
                    anchors.right: droite.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    PuceImportance {
                        anchors.verticalCenter: parent.verticalCenter
                        importance: carte.tour.importance
                    }
                    TexteMail {
                        id: expediteur
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, parent.width - 80)
                        text: carte.tour.expediteur
                        font.pixelSize: 11
                        font.family: "monospace"
                        color: Theme.textTertiary
                        maximumLineCount: 1
                        elide: Text.ElideRight
                    }
                }
                Row {
                    id: droite
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    PlainText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: carte.tour.dateTexte
                        font.pixelSize: 10
                        font.family: "monospace"
                        color: Theme.textTertiary
                    }
                    Rectangle {
                        id: puceEtat
                        objectName: "chipEtat"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: !carte.proposee
                        width: etatTexte.implicitWidth + 14
                        height: etatTexte.implicitHeight + 4
                        radius: height / 2
                        color: Theme.surfaceHover
                        PlainText {
                            id: etatTexte
                            anchors.centerIn: parent
                            text: carte.tour.etat === "repondue" ? "répondu"
                                : carte.tour.etat === "traitee" ? "traité"
                                : carte.tour.etat === "ignoree" ? "ignoré" : ""
                            font.pixelSize: 9
                            font.family: "monospace"
                            color: carte.tour.etat === "ignoree" ? Theme.textTertiary
                                                                 : Theme.success
                        }
                    }
                }
            }
            TexteMail {
                objectName: "sujetCarte"
                width: parent.width
                text: carte.tour.sujet
                wrapMode: Text.Wrap
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
            TexteMail {
                objectName: "raisonCarte"
                width: parent.width
                visible: carte.tour.raison !== ""
                text: carte.tour.raison
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: 11
                color: Theme.textSecondary
            }
            TexteMail {
                width: parent.width
                text: carte.tour.apercu
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: 11
                color: Theme.textTertiary
            }
            Row {
                visible: carte.proposee && carte.tour.suites.length > 0
                spacing: 8
                Repeater {
                    model: carte.proposee ? carte.tour.suites : []
                    delegate: BoutonCourriel {
                        required property string modelData
                        objectName: "suite_" + modelData
                        forme: "capsule"
                        margeH: 11
                        margeV: 5
                        tailleTexte: 10.5
                        text: modelData === "repondre" ? "Répondre"
                            : modelData === "traiter" ? "Marquer traité"
                            : modelData === "ignorer" ? "Ignorer" : "Lire"
                        graisse: modelData === "repondre" ? Font.DemiBold : Font.Normal
                        couleur: modelData === "repondre" ? Theme.bg : Theme.textSecondary
                        fond: modelData === "repondre" ? Theme.accent : Theme.surfaceHover
                        onClicked: carte.controleur.actionSuite(modelData,
                                                                      carte.tour.idCourriel)
                    }
                }
            }
        }
    }
}
