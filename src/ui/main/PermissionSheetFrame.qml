import QtQuick
import Korvu.Dialogs
import Korvu.Main

// The agent's requests wait for an answer: Escape refuses, as "Refuser" does.
SheetFrame {
    id: frame

    property AppView root: null
    readonly property ProjectDialogs dialogs: root ? root.dialogs : null

    objectName: "permissionSheet"
    title: dialogs ? dialogs.permission.title : ""
    onDismissed: permissionView.refuse()
    contentItem: PermissionSheet {
        id: permissionView
        prompt: frame.dialogs ? frame.dialogs.permission : null
    }
}
