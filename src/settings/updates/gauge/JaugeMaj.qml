import QtQuick
import Korvu.Controls

// The update download's gauge: a thin capsule bar with the percentage beside it, and a title
// line when asked for. `p` is the progress as a fraction; outside 0...1 it shows clamped.
Item {
    id: gauge

    property real p: 0
    property bool titre: false

    readonly property real fraction: p <= 0 ? 0 : p > 1 ? 1 : p
    readonly property int pourcentage: Math.floor(fraction * 100)
    readonly property string texte: pourcentage + " %"

    implicitWidth: titre ? 220 : 180
    implicitHeight: titre ? titled.implicitHeight : untitled.implicitHeight
    Accessible.role: Accessible.ProgressBar
    Accessible.name: "Mise à jour en cours…"
    Accessible.description: texte

    component Barre: Item {
        id: barre
        implicitHeight: 5
        Rectangle {
            width: parent.width
            height: 5
            radius: 2.5
            color: Theme.border
        }
        Rectangle {
            objectName: "remplissage"
            width: Math.max(6, barre.width * gauge.fraction)
            height: 5
            radius: 2.5
            color: Theme.accent
            Behavior on width {
                NumberAnimation {
                    duration: 200
                    easing.type: Easing.OutQuad
                }
            }
        }
    }

    Column {
        id: titled
        visible: gauge.titre
        width: parent.width
        spacing: 6
        Item {
            width: parent.width
            height: Math.max(titleText.implicitHeight, titledPercent.implicitHeight)
            PlainText {
                id: titleText
                anchors.verticalCenter: parent.verticalCenter
                text: "Mise à jour en cours…"
                font.pixelSize: 12
                font.weight: Font.Medium
                Accessible.ignored: true
            }
            PlainText {
                id: titledPercent
                objectName: "pourcentage"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: gauge.texte
                font.pixelSize: 12
                font.weight: Font.DemiBold
                font.family: "monospace"
                color: Theme.accent
                Accessible.ignored: true
            }
        }
        Barre {
            width: parent.width
        }
    }
    Row {
        id: untitled
        visible: !gauge.titre
        width: parent.width
        spacing: 8
        Barre {
            width: parent.width - 48
            anchors.verticalCenter: parent.verticalCenter
        }
        PlainText {
            objectName: "pourcentage"
            width: 40
            horizontalAlignment: Text.AlignRight
            anchors.verticalCenter: parent.verticalCenter
            text: gauge.texte
            font.pixelSize: 12
            font.weight: Font.DemiBold
            font.family: "monospace"
            color: Theme.accent
            Accessible.ignored: true
        }
    }
}
