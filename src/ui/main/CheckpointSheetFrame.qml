import QtQuick
import Korvu.Main
import Korvu.Panel

// Escape answers a question shown over the list first.
SheetFrame {
    id: frame

    property AppView root: null
    readonly property WorkspacePanelController panel: root ? root.workspacePanel : null

    objectName: "checkpointSheet"
    title: "Points de restauration"
    onDismissed: frame.panel.checkpoints.confirming !== "" ? frame.panel.checkpoints.cancel()
                                                           : frame.panel.checkpoints.close()
    contentItem: CheckpointSheet {
        controller: frame.panel ? frame.panel.checkpoints : null
    }
}
