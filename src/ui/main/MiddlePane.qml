import QtQuick
import Korvu.Controls
import Korvu.Main
import Korvu.Chat
import Korvu.Panel

// The middle pane, first match wins: the inspected tool call, the file open in the editor,
// else the project overview.
Item {
    id: pane

    property AppView root: null

    readonly property bool inspecting: root ? root.hasInspectedTool : false
    readonly property bool editing: root ? !inspecting && root.openFilePath !== "" : false

    // The tool inspector.
    Item {
        objectName: "toolInspector"
        anchors.fill: parent
        visible: pane.inspecting

        ToolInspectorView {
            anchors.fill: parent
            model: pane.root ? pane.root.chat.inspector : null
        }
    }

    // The file editor.
    FileEditorView {
        objectName: "fileEditor"
        anchors.fill: parent
        visible: pane.editing
        editor: pane.root ? pane.root.workspacePanel.editor : null
    }

    ProjectOverviewView {
        objectName: "projectOverview"
        anchors.fill: parent
        visible: !pane.inspecting && !pane.editing
        projectId: pane.root && visible ? pane.root.selectedProjectId : ""
        lastVisualPath: pane.root ? pane.root.lastVisualPath : ""
        revision: pane.root ? pane.root.workspaceRevision : 0
        onOpenFile: path => pane.root.openFilePath = path
        onOpenExternal: path => pane.root.openPath(path)
    }
}
