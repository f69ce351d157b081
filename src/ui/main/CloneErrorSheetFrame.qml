import QtQuick
import Korvu.Dialogs
import Korvu.Main

SheetFrame {
    id: frame

    property AppView root: null

    objectName: "cloneErrorSheet"
    title: "Clonage impossible"
    onDismissed: frame.root.cloneError = ""
    contentItem: CloneErrorSheet {
        message: frame.root ? frame.root.cloneError : ""
        onAcknowledged: frame.root.cloneError = ""
    }
}
