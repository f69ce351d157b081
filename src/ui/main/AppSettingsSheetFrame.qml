import QtQuick
import Korvu.Main
import Korvu.Settings

SheetFrame {
    id: frame

    property AppView root: null

    objectName: "appSettingsSheet"
    title: "Reglages"
    onDismissed: frame.root.showAppSettings = false
    // Built for each presentation, after the root view has read the settings again.
    contentItem: Loader {
        active: frame.root !== null && frame.root.showAppSettings
        sourceComponent: SettingsSheet {
            settings: frame.root.settings
            onCloseRequested: frame.root.showAppSettings = false
        }
    }
}
