import QtQuick
import Korvu.Controls

// A one-line note of the desk, indented under the bubbles: a sent reply's trace or an error.
Row {
    property string icone
    property real tailleIcone: 11
    property color couleurIcone: Theme.textSecondary
    property string texte

    leftPadding: 26
    spacing: 6
    SymbolIcon {
        anchors.verticalCenter: parent.verticalCenter
        name: parent.icone
        pointSize: parent.tailleIcone
        color: parent.couleurIcone
    }
    PlainText {
        anchors.verticalCenter: parent.verticalCenter
        text: parent.texte
        font.pixelSize: 11
        color: Theme.textSecondary
    }
}
