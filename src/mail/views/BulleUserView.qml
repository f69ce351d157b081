import QtQuick
import Korvu.Controls
import Korvu.Mail

// The user's words at the trailing edge on the soft accent; drawn even when empty.
Item {
    id: bulle

    property string texte

    implicitHeight: mots.implicitHeight + 18

    PlainText {
        id: mesure
        visible: false
        Accessible.ignored: true
        text: bulle.texte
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
            text: bulle.texte
            wrapMode: Text.Wrap
            font.pixelSize: 13
        }
    }
}
