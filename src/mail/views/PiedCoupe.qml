import QtQuick
import Korvu.Controls
import Korvu.Mail

// Under words shown by their head: our line saying how much is shown, and "Copier", which puts
// the whole words on the clipboard. Shown only for words cut.
Item {
    id: pied

    // The whole words, and the number of characters shown of them.
    property string texte
    property int borne
    property bool copie: false
    readonly property string note: TextBounds.note(texte, borne,
                                                   "Copie le message pour le lire en entier.")

    visible: note !== ""
    implicitHeight: visible ? ligne.implicitHeight + 4 + bouton.implicitHeight : 0

    TexteMail {
        id: ligne
        objectName: "noteCoupe"
        width: parent.width
        text: pied.note
        wrapMode: Text.Wrap
        font.pixelSize: 10
        color: Theme.textTertiary
    }
    BoutonCourriel {
        id: bouton
        objectName: "copierEntier"
        y: ligne.implicitHeight + 4
        forme: "lien"
        margeH: 0
        margeV: 2
        espacement: 3
        tailleTexte: 10
        icone: pied.copie ? "checkmark" : "doc.on.doc"
        text: pied.copie ? "Copie" : "Copier"
        aide: "Copier le message"
        couleur: pied.copie ? Theme.success : Theme.textSecondary
        onClicked: {
            TexteCourriel.copie(pied.texte)
            pied.copie = true
            retour.restart()
        }
    }
    Timer {
        id: retour
        interval: 1500
        onTriggered: pied.copie = false
    }
}
