import QtQuick
import QtQuick.Templates as T
import Korvu.Controls

// A one-line field of the mail views, without system bezel; with `cadre`, on a card of
// `fond`. What it holds is plain text. A screen reader reads its placeholder as its name
// unless `nom` says otherwise.
T.TextField {
    id: champ

    property bool cadre: false
    property color fond: Theme.surface
    property real rayon: Theme.R.sm
    property string nom: placeholderText

    color: Theme.text
    selectionColor: Theme.accentSoft
    selectedTextColor: Theme.text
    placeholderTextColor: Theme.textTertiary
    verticalAlignment: TextInput.AlignVCenter
    selectByMouse: true
    implicitWidth: 200
    implicitHeight: Math.max(contentHeight, placeholder.implicitHeight) + topPadding + bottomPadding
    Accessible.name: nom

    background: Item {
        CardBackground {
            anchors.fill: parent
            visible: champ.cadre
            radius: champ.rayon
            fill: champ.fond
        }
        Rectangle {
            anchors.fill: parent
            visible: champ.cadre && champ.activeFocus
            color: "transparent"
            radius: champ.rayon
            border.width: 1
            border.color: Theme.accent
        }
    }
    PlainText {
        id: placeholder
        x: champ.leftPadding
        y: champ.topPadding
        width: champ.width - champ.leftPadding - champ.rightPadding
        height: champ.height - champ.topPadding - champ.bottomPadding
        verticalAlignment: Text.AlignVCenter
        visible: champ.length === 0 && champ.preeditText === ""
        text: champ.placeholderText
        font: champ.font
        color: champ.placeholderTextColor
        elide: Text.ElideRight
        Accessible.ignored: true
    }
}
