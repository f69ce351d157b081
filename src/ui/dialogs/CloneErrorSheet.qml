import QtQuick
import Korvu.Controls

// Why a clone failed: the message as the clone returned it (git's last lines included), whole
// and selectable, and "OK".
Column {
    id: sheet

    property string message

    signal acknowledged

    width: 460
    padding: 18
    spacing: 12

    Row {
        spacing: 8
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "exclamationmark.triangle"
            pointSize: 13
            color: Theme.warning
        }
        PlainText {
            anchors.verticalCenter: parent.verticalCenter
            text: "Clonage impossible"
            font.pixelSize: 14
            font.weight: Font.DemiBold
        }
    }
    SelectableText {
        objectName: "cloneErrorMessage"
        width: sheet.width - 36
        text: sheet.message
        wrapMode: TextEdit.Wrap
        font.family: "monospace"
        font.pixelSize: 11
        color: Theme.textSecondary
    }
    Item {
        width: sheet.width - 36
        height: ok.height
        SheetButton {
            id: ok
            objectName: "cloneErrorOK"
            anchors.right: parent.right
            text: "OK"
            prominent: true
            onClicked: sheet.acknowledged()
        }
    }
    DefaultKey {
        sheet: sheet
        onPressed: sheet.acknowledged()
    }
}
