import QtQuick
import Korvu.Dialogs
import Korvu.Main

SheetFrame {
    id: frame

    property AppView root: null

    objectName: "newProjectSheet"
    title: "Nouveau projet"
    onDismissed: frame.root.showNewProjectSheet = false
    onAboutToShow: newProjectView.begin()
    onOpened: newProjectView.focusName()
    contentItem: NewProjectSheet {
        id: newProjectView
        form: frame.root ? frame.root.dialogs.newProject : null
        availableModels: frame.root ? frame.root.availableModels : []
        onFinished: frame.root.showNewProjectSheet = false
    }
}
