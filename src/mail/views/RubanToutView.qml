import QtQuick
import Korvu.Controls
import Korvu.Mail

// The ribbon: a search field over every fetched mail that matches it by sender or subject; a
// row opens the mail in the reading folder.
Rectangle {
    id: ruban

    property CourrielZoneControleur controleur: null

    color: Theme.panel
    implicitHeight: colonne.implicitHeight + 12
    clip: true

    // Whether the window's focus lies inside the ribbon.
    function tientLeFocus() {
        for (let i = Window.activeFocusItem; i; i = i.parent)
            if (i === ruban)
                return true
        return false
    }

    Column {
        id: colonne
        y: 6
        width: parent.width
        spacing: 2
        ChampCourriel {
            objectName: "rechercheRuban"
            x: 16
            width: parent.width - 32
            placeholderText: "Chercher un expéditeur ou un sujet…"
            font.pixelSize: 11
            cadre: true
            leftPadding: 8
            rightPadding: 8
            topPadding: 5
            bottomPadding: 5
            text: ruban.controleur ? ruban.controleur.ruban.recherche : ""
            onTextEdited: ruban.controleur.ruban.recherche = text
        }
        Repeater {
            model: ruban.controleur ? ruban.controleur.ruban : null
            delegate: BoutonCourriel {
                id: ligne
                required property string idCourriel
                required property string expediteur
                required property string sujet
                required property string dateTexte
                required property int importance
                objectName: "ligneRuban"
                width: colonne.width
                forme: "lien"
                margeH: 16
                margeV: 4
                text: sujet
                Accessible.name: TexteCourriel.nom(expediteur + " — " + sujet)
                background: Rectangle {
                    color: ligne.hovered ? Theme.surfaceHover : "transparent"
                }
                contentItem: Item {
                    implicitHeight: Math.max(sujetTexte.implicitHeight, 14)
                    Row {
                        anchors.left: parent.left
                        anchors.right: date.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 8
                        clip: true
                        PuceImportance {
                            anchors.verticalCenter: parent.verticalCenter
                            importance: ligne.importance
                        }
                        PlainText {
                            anchors.verticalCenter: parent.verticalCenter
                            text: ligne.expediteur
                            font.pixelSize: 10
                            font.family: "monospace"
                            color: Theme.textTertiary
                            maximumLineCount: 1
                            elide: Text.ElideRight
                            width: Math.min(implicitWidth, 260)
                            Accessible.ignored: true
                        }
                        PlainText {
                            id: sujetTexte
                            anchors.verticalCenter: parent.verticalCenter
                            text: ligne.sujet
                            font.pixelSize: 11
                            maximumLineCount: 1
                            Accessible.ignored: true
                        }
                    }
                    PlainText {
                        id: date
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        text: ligne.dateTexte
                        font.pixelSize: 9
                        font.family: "monospace"
                        color: Theme.textTertiary
                        Accessible.ignored: true
                    }
                }
                onClicked: ruban.controleur.ouvrirMail(idCourriel)
            }
        }
    }
}
