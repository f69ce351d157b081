import QtQuick
import Korvu.Controls
import Korvu.Mail

// The folder's footer: "Préparer une réponse" until the mail has a proposed draft, then that
// draft (the oldest one) to edit and send here, the same draft as on the desk.
Item {
    id: pied

    property CourrielZoneControleur controleur: null

    readonly property string brouillonId: controleur ? controleur.dossierBrouillonId : ""
    readonly property bool occupe: controleur ? controleur.enCours : false
    readonly property bool redige: controleur ? controleur.brouillonEnCours || occupe : false
    readonly property bool peutEtreParti: controleur ? controleur.dossierBrouillonPeutEtreParti
                                                     : false
    // The draft is on its way: it cannot change until the server answered.
    readonly property bool envoiEnCours: controleur ? controleur.dossierBrouillonEnvoiEnCours
                                                    : false

    implicitHeight: contenu.implicitHeight + 24
    height: implicitHeight

    Rectangle {
        width: parent.width
        height: 1
        color: Theme.border
    }
    Column {
        id: contenu
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 8

        Item {
            visible: pied.brouillonId === ""
            width: parent.width
            height: preparer.implicitHeight
            BoutonCourriel {
                id: preparer
                objectName: "preparerReponse"
                forme: "capsule"
                margeH: 14
                margeV: 7
                tailleTexte: 11.5
                couleur: Theme.bg
                fond: Theme.accent
                icone: "arrowshape.turn.up.left"
                occupe: pied.redige
                text: pied.redige ? "Je rédige…" : "Préparer une réponse"
                enabled: !pied.redige
                onClicked: pied.controleur.preparerReponse()
            }
            PlainText {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: "Rien ne part sans ton clic."
                font.pixelSize: 10
                color: Theme.textTertiary
            }
        }

        PlainText {
            visible: pied.brouillonId !== ""
            text: "Brouillon en cours — édite-le ici ou dans le fil, il ne part qu'avec ton clic."
            font.pixelSize: 11
            color: Theme.textTertiary
        }
        ChampCourriel {
            objectName: "sujetDossierBrouillon"
            visible: pied.brouillonId !== ""
            width: parent.width
            placeholderText: "Sujet"
            font.pixelSize: 12
            font.weight: Font.DemiBold
            padding: 0
            readOnly: pied.envoiEnCours
            text: pied.controleur ? pied.controleur.dossierBrouillonSujet : ""
            onTextEdited: pied.controleur.modifierBrouillon(pied.brouillonId, true, text)
        }
        ZoneCourriel {
            objectName: "corpsDossierBrouillon"
            visible: pied.brouillonId !== ""
            width: parent.width
            nom: "Texte du brouillon"
            implicitHeight: Math.min(160, Math.max(contentHeight + topPadding + bottomPadding, 80))
            readOnly: pied.envoiEnCours
            texte: pied.controleur ? pied.controleur.dossierBrouillonCorps : ""
            onSaisi: texte => pied.controleur.modifierBrouillon(pied.brouillonId, false, texte)
        }
        AvisPeutEtreParti {
            visible: pied.brouillonId !== "" && pied.peutEtreParti
            width: parent.width
        }
        Item {
            visible: pied.brouillonId !== ""
            width: parent.width
            height: envoyer.implicitHeight
            BoutonCourriel {
                id: envoyer
                objectName: "envoyerDossier"
                anchors.right: parent.right
                forme: "capsule"
                margeH: 18
                margeV: 7
                tailleTexte: 11.5
                graisse: pied.envoiEnCours ? Font.Normal : Font.DemiBold
                couleur: Theme.bg
                fond: Theme.accent
                occupe: pied.envoiEnCours
                text: pied.envoiEnCours ? "Envoi…" : pied.peutEtreParti ? "Renvoyer quand même"
                                                                         : "Envoyer"
                enabled: !pied.occupe
                onClicked: pied.controleur.envoyerBrouillon(pied.brouillonId, pied.peutEtreParti)
            }
        }
    }
}
