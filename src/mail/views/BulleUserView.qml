import QtQuick
import Korvu.Controls
import Korvu.Mail

// The user's words at the trailing edge on the soft accent; drawn even when empty.
Item {
    id: bulle

    property string texte
    // A text too long to lay out whole (a model's answer of megabytes) shows its head and says
    // so.
    readonly property int borne: 4000
    readonly property string montre: TextBounds.head(texte, borne)
                                     + (texte.length > borne ? "\n\n" + TextBounds.note(texte, borne,
                                         "Le reste n'est pas montré.") : "")

    implicitHeight: mots.implicitHeight + 18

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
        height: mots.implicitHeight + 18
        radius: Theme.R.lg
        color: Theme.accentSoft
        TexteMail {
            id: mots
            x: 13
            y: 9
            width: parent.width - 26
            objectName: "motsUtilisatrice"
            text: bulle.montre
            wrapMode: Text.Wrap
            font.pixelSize: 13
        }
    }
}
