import QtQuick
import Korvu.Controls
import Korvu.Main

// The middle pane, first match wins: the inspected tool call, the file open in the editor,
// else the project overview.
Item {
    id: pane

    property AppView root: null

    readonly property bool inspecting: root ? root.hasInspectedTool : false
    readonly property bool editing: root ? !inspecting && root.openFilePath !== "" : false
    // The inspector and the editor are made the first time they show, then kept: most starts
    // need neither, and the window's first frame waits for what it makes.
    property bool inspectorMade: inspecting
    property bool editorMade: editing
    onInspectingChanged: if (inspecting) inspectorMade = true
    onEditingChanged: if (editing) editorMade = true

    // The tool inspector.
    Item {
        objectName: "toolInspector"
        anchors.fill: parent
        visible: pane.inspecting

        RootViewLoader {
            anchors.fill: parent
            active: pane.inspectorMade
            root: pane.root
            source: "ToolInspectorPane.qml"
        }
    }

    // The file editor.
    RootViewLoader {
        anchors.fill: parent
        visible: pane.editing
        active: pane.editorMade
        root: pane.root
        source: "FileEditorPane.qml"
    }

    // Made, and its file read, the first time the pane shows: a window in the chat mode does
    // not show it.
    Loader {
        property bool made: false
        anchors.fill: parent
        visible: !pane.inspecting && !pane.editing
        active: pane.visible || made
        source: "ProjectOverviewView.qml"
        onLoaded: {
            made = true
            const overview = item
            overview.objectName = "projectOverview"
            overview.projectId = Qt.binding(() => pane.root && overview.visible
                                                  ? pane.root.selectedProjectId : "")
            overview.lastVisualPath = Qt.binding(() => pane.root ? pane.root.lastVisualPath : "")
            overview.revision = Qt.binding(() => pane.root ? pane.root.workspaceRevision : 0)
            overview.openFile.connect(path => pane.root.openFilePath = path)
            overview.openExternal.connect(path => pane.root.openPath(path))
        }
    }
}
