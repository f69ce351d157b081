import QtQuick
import QtQuick.Controls.Basic as C
import Korvu.Controls
import Korvu.Mail

// The reading folder, a sheet over the desk: the open mail's subject, sender and date, why it
// matters, its body (HTML through the locked reader, else the plain text), and a footer that
// prepares a reply or edits and sends the current draft. Escape or the chevron closes it. The
// desk shows it in a modal layer: Tab goes round its controls only.
MouseArea {
    id: dossier

    property CourrielZoneControleur controleur: null

    readonly property var mail: controleur ? controleur.dossier : ({})
    readonly property bool html: mail.html !== undefined && mail.html !== ""
    property real hauteur: 560

    objectName: "dossierLecture"
    hoverEnabled: true
    acceptedButtons: Qt.AllButtons
    Component.onCompleted: feuille.forceActiveFocus(Qt.PopupFocusReason)

    Rectangle {
        anchors.fill: parent
        color: "#80000000"
    }

    FocusScope {
        id: feuille
        Accessible.role: Accessible.Dialog
        Accessible.name: TexteCourriel.nom(dossier.mail.sujet || "")
        width: Math.min(Math.max(640, dossier.width * 0.7), dossier.width - 24)
        height: Math.min(Math.max(560, dossier.height - 48), dossier.height - 24)
        anchors.centerIn: parent
        Keys.onEscapePressed: dossier.controleur.fermerDossier()
        // The plain body scrolls by keys from wherever the focus stands in the folder (a
        // field of the footer keeps its own keys).
        Keys.onPressed: evenement => {
            if (dossier.html)
                return
            const controle = (evenement.modifiers & Qt.ControlModifier) !== 0
            const pas = defilement.height * 0.9
            let y
            if (evenement.key === Qt.Key_PageDown)
                y = defilement.contentY + pas
            else if (evenement.key === Qt.Key_PageUp)
                y = defilement.contentY - pas
            else if (evenement.key === Qt.Key_End && controle)
                y = defilement.contentHeight
            else if (evenement.key === Qt.Key_Home && controle)
                y = 0
            else
                return
            defilement.contentY = Math.max(0, Math.min(y, defilement.contentHeight
                                                             - defilement.height))
            evenement.accepted = true
        }
        // The web view keeps the keys it is given by a click in the mail: Escape reaches the
        // folder as a shortcut of the window, wherever the focus stands in it. A sheet opened
        // over the folder holds its shortcuts back.
        Shortcut {
            sequences: [StandardKey.Cancel]
            onActivated: dossier.controleur.fermerDossier()
        }

        CardBackground {
            anchors.fill: parent
            radius: Theme.R.lg
            fill: Theme.panel
        }
        Item {
            id: entete
            width: parent.width
            height: 52
            IconButton {
                id: refermer
                objectName: "refermerDossier"
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                systemName: "chevron.left"
                size: 12
                side: 26
                tint: Theme.textSecondary
                help: "Refermer le dossier"
                focus: true
                action: () => dossier.controleur.fermerDossier()
            }
            Column {
                anchors.left: refermer.right
                anchors.leftMargin: 10
                anchors.right: raison.left
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                TexteMail {
                    objectName: "sujetDossier"
                    width: parent.width
                    text: dossier.mail.sujet || ""
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    maximumLineCount: 1
                    elide: Text.ElideRight
                }
                TexteMail {
                    width: parent.width
                    text: dossier.mail.meta || ""
                    font.pixelSize: 10
                    font.family: "monospace"
                    color: Theme.textTertiary
                    maximumLineCount: 1
                    elide: Text.ElideRight
                }
            }
            TexteMail {
                id: raison
                objectName: "raisonDossier"
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, parent.width * 0.35)
                text: dossier.mail.raison || ""
                font.pixelSize: 10
                color: Theme.textTertiary
                maximumLineCount: 1
                elide: Text.ElideRight
                HoverHandler {
                    id: survolRaison
                }
                PlainToolTip {
                    visible: survolRaison.hovered && raison.text !== ""
                    text: raison.text
                }
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Theme.border
            }
        }

        Item {
            id: corps
            anchors.top: entete.bottom
            anchors.bottom: pied.top
            width: parent.width
            clip: true

            Loader {
                objectName: "lecteurLoader"
                active: dossier.html
                width: parent.width
                height: Math.min(parent.height, Math.max(320, Math.min(1200, dossier.hauteur)))
                sourceComponent: LecteurHTMLView {
                    html: dossier.mail.html
                    texteDeRepli: dossier.mail.texte || ""
                    noteDeRepli: dossier.mail.coupe || ""
                    onHauteurMesuree: h => dossier.hauteur = h
                }
            }
            Flickable {
                id: defilement
                objectName: "texteDossier"
                visible: !dossier.html
                anchors.fill: parent
                contentWidth: width
                contentHeight: colonneTexte.implicitHeight
                boundsBehavior: Flickable.StopAtBounds
                C.ScrollBar.vertical: C.ScrollBar {
                    policy: C.ScrollBar.AlwaysOn
                }
                Column {
                    id: colonneTexte
                    width: parent.width
                    // A body past the folder's bound comes cut; the line of ours says so.
                    SelectableText {
                        objectName: "corpsDossier"
                        width: parent.width
                        padding: 16
                        bottomPadding: coupe.visible ? 8 : 16
                        wrapMode: Text.Wrap
                        text: dossier.html ? "" : (dossier.mail.texte || "")
                        font.pixelSize: 12
                        font.family: "monospace"
                    }
                    PlainText {
                        id: coupe
                        objectName: "texteCoupeDossier"
                        visible: text !== ""
                        width: parent.width
                        leftPadding: 16
                        rightPadding: 16
                        bottomPadding: 16
                        wrapMode: Text.Wrap
                        text: dossier.html ? "" : (dossier.mail.coupe || "")
                        font.pixelSize: 11
                        font.italic: true
                        color: Theme.textSecondary
                    }
                }
            }
        }

        PiedDossierView {
            id: pied
            anchors.bottom: parent.bottom
            width: parent.width
            controleur: dossier.controleur
        }
    }
}
