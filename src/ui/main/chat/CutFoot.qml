import QtQuick
import Korvu.Controls
import Korvu.Chat

// Under a text shown by its head: our line saying how much is shown, and "Copier", which gives
// the whole text. Shown only when there is a line to say.
Row {
    id: foot

    // TextBounds.note's line, or "" for a text shown whole.
    property string note
    // The button's name on the bus ("Copier le message").
    property string copyName
    property bool copied: false
    // The width the line may take at most.
    property real maxWidth: 400

    signal copy()

    visible: note !== ""
    spacing: 8

    PlainText {
        objectName: "cutNote"
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(implicitWidth, Math.max(0, foot.maxWidth - copyButton.width - 8))
        text: foot.note
        wrapMode: Text.Wrap
        font.pixelSize: 10
        color: Theme.textTertiary
    }
    ChatButton {
        id: copyButton
        objectName: "copyWhole"
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: copyRow.implicitWidth
        implicitHeight: copyRow.implicitHeight
        name: foot.copyName
        help: foot.copyName
        onActivated: foot.copy()
        Row {
            id: copyRow
            spacing: 3
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: foot.copied ? "checkmark" : "doc.on.doc"
                pointSize: 10
                color: foot.copied ? Theme.success : Theme.textSecondary
            }
            PlainText {
                anchors.verticalCenter: parent.verticalCenter
                text: foot.copied ? "Copie" : "Copier"
                font.pixelSize: 10
                color: foot.copied ? Theme.success : Theme.textSecondary
            }
        }
    }
}
