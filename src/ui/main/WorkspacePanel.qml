import QtQuick
import Korvu.Controls
import Korvu.Main
import Korvu.Panel

// The workspace column's panel: the file tree of the selected project.
FileTreePanel {
    property AppView root: null

    controller: root ? root.workspacePanel : null
}
