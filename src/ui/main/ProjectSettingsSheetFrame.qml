import QtQuick
import Korvu.Dialogs
import Korvu.Main

SheetFrame {
    id: frame

    property AppView root: null

    objectName: "projectSettingsSheet"
    title: "Reglages du projet"
    onDismissed: frame.root.settingsProjectId = ""
    onAboutToShow: frame.root.dialogs.projectSettings.load(frame.root.settingsProjectId,
                                                           frame.root.availableModels)
    contentItem: ProjectSettingsSheet {
        form: frame.root ? frame.root.dialogs.projectSettings : null
        onFinished: frame.root.settingsProjectId = ""
    }
}
