import QtQuick
import Korvu.Controls

// The urgency mark of a mail: a red dot and "URGENT" (3), an orange dot and "à traiter" (2),
// a small grey dot (1), nothing otherwise.
Row {
    id: puce

    property int importance: 0

    spacing: 4
    visible: importance >= 1 && importance <= 3
    Accessible.role: Accessible.StaticText
    Accessible.name: etiquette.text
    // The small grey dot has no label: nothing for a screen reader to read.
    Accessible.ignored: importance < 2

    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: puce.importance === 1 ? 5 : 6
        height: width
        radius: width / 2
        color: puce.importance === 3 ? Theme.danger
             : puce.importance === 2 ? Theme.warning : Theme.textTertiary
    }
    PlainText {
        id: etiquette
        anchors.verticalCenter: parent.verticalCenter
        visible: puce.importance >= 2
        text: puce.importance === 3 ? "URGENT" : puce.importance === 2 ? "à traiter" : ""
        font.pixelSize: 8
        font.family: "monospace"
        font.bold: puce.importance === 3
        color: puce.importance === 3 ? Theme.danger : Theme.warning
        Accessible.ignored: true
    }
}
