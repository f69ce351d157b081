import QtQuick
import Korvu.Controls
import Korvu.Mail

// One turn of the desk, drawn by its piece (card, draft, trace, error) or, without one, as the
// secretary's or the user's bubble. Rows of the turns model.
Item {
    id: ligne

    required property string tourId
    required property string genre
    required property string texte
    required property string etat
    required property var suites
    required property bool mailTrouve
    required property string idCourriel
    required property string expediteur
    required property string sujet
    required property string dateTexte
    required property int importance
    required property string raison
    required property string apercu
    required property string destinataire
    required property string corps
    required property bool peutEtreParti
    required property bool envoiEnCours
    property CourrielZoneControleur controleur: null

    objectName: "tour_" + genre
    implicitHeight: vue.item ? vue.item.implicitHeight : 0
    height: implicitHeight

    Loader {
        id: vue
        width: parent.width
        sourceComponent: {
            switch (ligne.genre) {
            case "carte":
                return carte
            case "brouillon":
                return brouillon
            case "trace":
                return trace
            case "erreur":
                return erreur
            case "bulleUser":
                return bulleUser
            }
            return bulleSec
        }
    }
    Component {
        id: bulleSec
        BulleSecView {
            texte: ligne.texte
        }
    }
    Component {
        id: bulleUser
        BulleUserView {
            texte: ligne.texte
        }
    }
    Component {
        id: trace
        LigneBureau {
            icone: "checkmark.circle.fill"
            tailleIcone: 11
            couleurIcone: Theme.success
            texte: "Réponse envoyée à " + TexteCourriel.isole(ligne.destinataire)
        }
    }
    Component {
        id: erreur
        LigneBureau {
            icone: "exclamationmark.triangle.fill"
            tailleIcone: 10
            couleurIcone: Theme.warning
            // A server's refusal is text from outside too.
            texte: TexteCourriel.propre(ligne.texte)
            alerte: true
        }
    }
    Component {
        id: carte
        CarteCourrielView {
            tour: ligne
        }
    }
    Component {
        id: brouillon
        CarteBrouillonView {
            tour: ligne
        }
    }
}
