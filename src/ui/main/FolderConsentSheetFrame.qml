import QtQuick
import Korvu.Dialogs
import Korvu.Main

SheetFrame {
    id: frame

    property AppView root: null

    objectName: "folderConsentSheet"
    title: "Ouvrir ton dossier a l'agent"
    onDismissed: frame.root.cancelFolder()
    contentItem: FolderConsentSheet {
        folder: frame.root ? frame.root.pendingFolder : ""
        onAccepted: frame.root.acceptFolder()
        onCancelled: frame.root.cancelFolder()
    }
}
