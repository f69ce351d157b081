import QtQuick
import Korvu.Controls
import Korvu.Mail

// A one-line note of the desk, indented under the bubbles: a sent reply's trace or an error.
Row {
    id: ligne

    property string icone
    property real tailleIcone: 11
    property color couleurIcone: Theme.textSecondary
    property string texte
    // A failure line: a screen reader hears it as an alert, as every other failure line.
    property bool alerte: false

    leftPadding: 26
    spacing: 6
    SymbolIcon {
        id: symbole
        anchors.verticalCenter: parent.verticalCenter
        name: parent.icone
        pointSize: parent.tailleIcone
        color: parent.couleurIcone
    }
    TexteMail {
        objectName: "texteLigneBureau"
        anchors.verticalCenter: parent.verticalCenter
        // One line within the desk: a long recipient ends in "…".
        width: ligne.width > 0 ? Math.min(implicitWidth, ligne.width - ligne.leftPadding
                                                          - ligne.spacing - symbole.width)
                               : implicitWidth
        elide: Text.ElideRight
        maximumLineCount: 1
        text: parent.texte
        Accessible.role: ligne.alerte ? Accessible.AlertMessage : Accessible.StaticText
        font.pixelSize: 11
        color: Theme.textSecondary
    }
}
