import QtQuick
import Korvu.Main
import Korvu.Panel

SheetFrame {
    id: frame

    property AppView root: null
    readonly property WorkspacePanelController panel: root ? root.workspacePanel : null

    objectName: "nameEntrySheet"
    title: panel && panel.nameSheet.title !== undefined ? panel.nameSheet.title : ""
    onDismissed: frame.panel.cancelName()
    contentItem: NameEntrySheet {
        controller: frame.panel
    }
}
