import QtQuick
import Korvu.Main
import Korvu.Panel

SheetFrame {
    id: frame

    property AppView root: null
    readonly property WorkspacePanelController panel: root ? root.workspacePanel : null

    objectName: "deleteEntrySheet"
    title: panel && panel.deleting.title !== undefined ? panel.deleting.title : ""
    onDismissed: frame.panel.cancelDelete()
    contentItem: DeleteConfirmation {
        controller: frame.panel
    }
}
