import QtQuick
import Korvu.Controls
import Korvu.Mail

// The secretary's words at the leading edge, beside the person symbol; no bubble for no words.
Item {
    id: bulle

    property string texte
    // A text too long to lay out whole (a model's answer of megabytes) shows its head, says so
    // and offers "Copier" for the whole.
    readonly property int borne: 4000
    // The model's words without the format characters that would reorder what shows.
    readonly property string montre: TexteCourriel.propre(TextBounds.head(texte, borne))

    implicitHeight: Math.max(20, texte !== "" ? contenu.implicitHeight + 18 : 0)

    PlainText {
        id: mesure
        visible: false
        Accessible.ignored: true
        text: bulle.montre
        font.pixelSize: 13
    }
    SymbolIcon {
        name: "person.crop.circle.fill"
        pointSize: 16
        color: Theme.accent
    }
    Item {
        x: 28
        visible: bulle.texte !== ""
        width: Math.min(480, mesure.implicitWidth + 26, bulle.width - 28)
        height: contenu.implicitHeight + 18
        CardBackground {
            anchors.fill: parent
            radius: Theme.R.lg
            fill: Theme.surface
        }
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
                objectName: "motsSecretaire"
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
