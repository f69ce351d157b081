import QtQuick
import Korvu.Main
import Korvu.Panel

FileEditorView {
    property AppView root: null

    objectName: "fileEditor"
    editor: root ? root.workspacePanel.editor : null
}
