import QtQuick
import Korvu.Main
import Korvu.Panel

// Escape answers a question shown over the list first.
SheetFrame {
    id: frame

    property AppView root: null
    readonly property WorkspacePanelController panel: root ? root.workspacePanel : null

    objectName: "fileHistorySheet"
    title: panel ? panel.history.path : ""
    onDismissed: frame.panel.history.confirming ? frame.panel.history.cancel()
                                                : frame.panel.history.close()
    contentItem: FileHistorySheet {
        controller: frame.panel ? frame.panel.history : null
    }
}
