import QtQuick
import Korvu.Controls
import Korvu.Mail

// Over a draft whose send was cut (the program closed, the connection dropped) after the
// mail's end went: the mail may already be delivered, so the draft asks before it goes again.
Row {
    id: avis

    objectName: "avisPeutEtreParti"
    spacing: 6
    SymbolIcon {
        id: symbole
        name: "exclamationmark.triangle.fill"
        pointSize: 10
        color: Theme.warning
    }
    TexteMail {
        width: avis.width - symbole.width - avis.spacing
        wrapMode: Text.Wrap
        text: "Cette réponse est peut-être déjà partie : son envoi s'est interrompu (application "
              + "fermée ou connexion coupée) avant que le serveur le confirme. Vérifie tes "
              + "messages envoyés avant de la renvoyer."
        font.pixelSize: 11
        color: Theme.textSecondary
    }
}
