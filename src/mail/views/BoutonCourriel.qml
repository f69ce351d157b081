import QtQuick
import QtQuick.Templates as T
import Korvu.Controls

// The mail views' text button: a symbol (or a small spinner while `occupe`) and a text, on a
// card (`forme` "carte"), an accent capsule ("capsule") or nothing ("lien"). Its whole
// rectangle is the hit area; reached by Tab, pressed by Space or Return; a screen reader reads
// its text.
T.AbstractButton {
    id: bouton

    property string icone
    property real tailleIcone: 10
    property bool occupe: false
    property string aide
    property string forme: "carte"
    property real tailleTexte: 11
    property int graisse: Font.Normal
    property color couleur: Theme.textSecondary
    property color fond: Theme.surface
    property real rayon: Theme.R.sm
    property real margeH: 11
    property real margeV: 6
    property real espacement: 6

    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.description: aide
    Accessible.onPressAction: if (enabled) clicked()
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()
    opacity: enabled ? 1 : 0.55
    implicitWidth: contenu.implicitWidth + 2 * margeH
    implicitHeight: contenu.implicitHeight + 2 * margeV
    leftPadding: margeH
    rightPadding: margeH
    topPadding: margeV
    bottomPadding: margeV

    background: Item {
        CardBackground {
            anchors.fill: parent
            visible: bouton.forme === "carte"
            radius: bouton.rayon
            fill: bouton.hovered ? Theme.surfaceHover : bouton.fond
        }
        Rectangle {
            anchors.fill: parent
            visible: bouton.forme === "capsule"
            radius: height / 2
            color: bouton.fond
        }
    }
    contentItem: Item {
        implicitWidth: contenu.implicitWidth
        implicitHeight: contenu.implicitHeight
        Row {
            id: contenu
            anchors.centerIn: parent
            spacing: bouton.espacement
            Roue {
                anchors.verticalCenter: parent.verticalCenter
                visible: bouton.occupe
                taille: bouton.tailleIcone + 1
                couleur: bouton.couleur
            }
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                visible: !bouton.occupe && bouton.icone !== ""
                name: bouton.icone
                pointSize: bouton.tailleIcone
                color: bouton.couleur
            }
            PlainText {
                anchors.verticalCenter: parent.verticalCenter
                visible: text !== ""
                text: bouton.text
                font.pixelSize: Math.round(bouton.tailleTexte)
                font.weight: bouton.graisse
                color: bouton.couleur
                Accessible.ignored: true
            }
        }
    }
    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
    PlainToolTip {
        visible: bouton.aide !== "" && bouton.hovered
        text: bouton.aide
    }
    FocusRing {
        control: bouton
    }
}
