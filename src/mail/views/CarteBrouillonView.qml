import QtQuick
import Korvu.Controls
import Korvu.Mail

// A reply draft on the desk: recipient, subject and body edited in place (each keystroke goes
// into the desk's turn) but while it is sent, and while it is open "Abandonner", "Reprendre"
// (an instruction for a rework) and the send button. Dimmed with "envoyé" once sent.
Item {
    id: carte

    property Item tour: null
    property CourrielZoneControleur controleur: tour ? tour.controleur : null
    property bool repriseOuverte: false
    property string consigne: ""

    readonly property bool propose: tour ? tour.etat === "propose" : false
    readonly property bool peutEtreParti: tour ? tour.peutEtreParti : false
    // The desk is busy (a fetch, a rework, another send): the button waits.
    readonly property bool occupe: controleur ? controleur.enCours : false
    // This draft is on its way: it shows what leaves, and cannot change until the server
    // answered.
    readonly property bool envoiEnCours: tour ? tour.envoiEnCours : false

    function reprendre() {
        const texte = consigne
        if (texte.replace(/^[ \t]+|[ \t]+$/g, "") === "")
            return
        consigne = ""
        repriseOuverte = false
        controleur.reformulerBrouillon(tour.tourId, texte)
    }

    objectName: "carteBrouillon"
    implicitHeight: pile.implicitHeight + 28
    Accessible.role: Accessible.Grouping
    Accessible.name: tour ? TexteCourriel.nom("Brouillon — pour " + tour.destinataire) : ""

    Item {
        x: 8
        width: parent.width - 8
        height: parent.height
        opacity: carte.tour.etat === "envoye" ? 0.55 : 1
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
                height: entete.implicitHeight
                Row {
                    id: entete
                    spacing: 8
                    width: parent.width - envoye.width - 8
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "pencil.line"
                        pointSize: 11
                        color: Theme.accent
                    }
                    TexteMail {
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, parent.width - 20)
                        text: "Brouillon — pour " + TexteCourriel.isole(carte.tour.destinataire)
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        maximumLineCount: 1
                        elide: Text.ElideRight
                    }
                }
                PlainText {
                    id: envoye
                    objectName: "badgeEnvoye"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visible: carte.tour.etat === "envoye"
                    text: "envoyé"
                    font.pixelSize: 10
                    font.family: "monospace"
                    color: Theme.success
                }
            }
            ChampCourriel {
                objectName: "sujetBrouillon"
                width: parent.width
                placeholderText: "Sujet"
                font.pixelSize: 12
                font.weight: Font.DemiBold
                padding: 0
                enabled: carte.propose
                readOnly: carte.envoiEnCours
                text: carte.tour.sujet
                onTextEdited: carte.controleur.modifierBrouillon(carte.tour.tourId, true, text)
            }
            ZoneCourriel {
                objectName: "corpsBrouillon"
                width: parent.width
                nom: "Texte du brouillon"
                enabled: carte.propose
                readOnly: carte.envoiEnCours
                texte: carte.tour.corps
                onSaisi: texte => carte.controleur.modifierBrouillon(carte.tour.tourId, false, texte)
            }
            AvisPeutEtreParti {
                visible: carte.propose && carte.peutEtreParti
                width: parent.width
            }
            Item {
                visible: carte.propose
                width: parent.width
                height: envoyer.implicitHeight
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 12
                    BoutonCourriel {
                        objectName: "abandonner"
                        forme: "lien"
                        margeH: 0
                        margeV: 2
                        text: "Abandonner"
                        // The draft on its way stays until the server answered.
                        enabled: !carte.envoiEnCours
                        onClicked: carte.controleur.abandonnerBrouillon(carte.tour.tourId)
                    }
                    BoutonCourriel {
                        objectName: "reprendre"
                        forme: "lien"
                        margeH: 0
                        margeV: 2
                        text: "Reprendre"
                        onClicked: carte.repriseOuverte = !carte.repriseOuverte
                    }
                }
                BoutonCourriel {
                    id: envoyer
                    objectName: "envoyerBrouillon"
                    anchors.right: parent.right
                    forme: "capsule"
                    margeH: 18
                    margeV: 7
                    tailleTexte: 11.5
                    graisse: carte.envoiEnCours ? Font.Normal : Font.DemiBold
                    couleur: Theme.bg
                    fond: Theme.accent
                    occupe: carte.envoiEnCours
                    text: carte.envoiEnCours ? "Envoi…" : carte.peutEtreParti
                                                          ? "Renvoyer quand même" : "Envoyer"
                    enabled: !carte.occupe
                    onClicked: carte.controleur.envoyerBrouillon(carte.tour.tourId,
                                                                 carte.peutEtreParti)
                }
            }
            Row {
                visible: carte.propose && carte.repriseOuverte
                width: parent.width
                spacing: 8
                ChampCourriel {
                    id: champConsigne
                    objectName: "consigne"
                    width: parent.width - fleche.width - 8
                    anchors.verticalCenter: parent.verticalCenter
                    placeholderText: "« plus court, moins familial »…"
                    nom: "Consigne pour reprendre le brouillon"
                    font.pixelSize: 12
                    cadre: true
                    leftPadding: 10
                    rightPadding: 10
                    topPadding: 6
                    bottomPadding: 6
                    text: carte.consigne
                    onTextEdited: carte.consigne = text
                    onAccepted: carte.reprendre()
                }
                IconButton {
                    id: fleche
                    objectName: "envoyerConsigne"
                    anchors.verticalCenter: parent.verticalCenter
                    systemName: "arrow.up.circle.fill"
                    size: 15
                    side: 26
                    tint: Theme.accent
                    help: "Reprendre avec cette consigne"
                    enabled: carte.consigne.replace(/^[ \t]+|[ \t]+$/g, "") !== ""
                    opacity: enabled ? 1 : 0.4
                    action: () => carte.reprendre()
                }
            }
        }
    }
}
