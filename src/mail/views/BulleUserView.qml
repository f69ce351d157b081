import QtQuick
import Korvu.Controls
import Korvu.Mail

// The user's words at the trailing edge on the soft accent; drawn even when empty.
Item {
    id: bulle

    property string texte
    // A text too long to lay out whole (a model's answer of megabytes) shows its head, says so
    // and offers "Copier" for the whole.
    readonly property int borne: 4000
    readonly property string montre: TextBounds.head(texte, borne)

    implicitHeight: contenu.implicitHeight + 18

    PlainText {
        id: mesure
        visible: false
        Accessible.ignored: true
        text: bulle.montre
        font.pixelSize: 13
    }
    Rectangle {
        anchors.right: parent.right
        width: Math.min(440, mesure.implicitWidth + 26, bulle.width)
        height: contenu.implicitHeight + 18
        radius: Theme.R.lg
        color: Theme.accentSoft
        // Heights by bindings, not a positioner's: the desk scrolls to a new turn's bottom as it
        // comes, before a positioner would have laid it out.
        Item {
            id: contenu
            x: 13
            y: 9
            width: parent.width - 26
            implicitHeight: mots.implicitHeight + (pied.visible ? 6 + pied.implicitHeight : 0)
            TexteMail {
                id: mots
                width: parent.width
                objectName: "motsUtilisatrice"
                text: bulle.montre
                wrapMode: Text.Wrap
                font.pixelSize: 13
            }
            PiedCoupe {
                id: pied
                y: mots.implicitHeight + 6
                width: parent.width
                texte: bulle.texte
                borne: bulle.borne
            }
        }
    }
}
