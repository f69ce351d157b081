import QtQuick
import Korvu.Dialogs
import Korvu.Main

SheetFrame {
    id: frame

    property AppView root: null
    readonly property ProjectDialogs dialogs: root ? root.dialogs : null

    objectName: "projectTypeSheet"
    title: "Creer un projet"
    onDismissed: frame.dialogs.kindChooser.dismiss()
    contentItem: ProjectTypeSheet {
        chooser: frame.dialogs ? frame.dialogs.kindChooser : null
    }
}
