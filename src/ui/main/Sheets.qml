import QtQuick
import QtQuick.Dialogs
import Korvu.Controls
import Korvu.Dialogs
import Korvu.Main

// The window's modal presentations: the folder picker, the project dialogs, the permission
// sheet, the missions, the settings window and the terms gate. Each shows while the root
// view's field that presents it holds a value.
Item {
    id: sheets

    property AppView root: null
    readonly property ProjectDialogs dialogs: root ? root.dialogs : null

    FolderDialog {
        id: folderPicker
        objectName: "folderPicker"
        // The picker closes by itself; the field follows.
        visible: sheets.root ? sheets.root.showFolderOpen : false
        onAccepted: {
            sheets.root.showFolderOpen = false
            sheets.root.folderPicked(selectedFolder)
        }
        onRejected: sheets.root.showFolderOpen = false
    }

    SheetFrame {
        objectName: "projectTypeSheet"
        title: "Creer un projet"
        shown: sheets.dialogs ? sheets.dialogs.kindChooser.shown : false
        onDismissed: sheets.dialogs.kindChooser.dismiss()
        contentItem: ProjectTypeSheet {
            chooser: sheets.dialogs ? sheets.dialogs.kindChooser : null
        }
    }

    SheetFrame {
        id: newProject
        objectName: "newProjectSheet"
        title: "Nouveau projet"
        shown: sheets.root ? sheets.root.showNewProjectSheet : false
        onDismissed: sheets.root.showNewProjectSheet = false
        onAboutToShow: newProjectView.begin()
        onOpened: newProjectView.focusName()
        contentItem: NewProjectSheet {
            id: newProjectView
            form: sheets.dialogs ? sheets.dialogs.newProject : null
            availableModels: sheets.root ? sheets.root.availableModels : []
            onFinished: sheets.root.showNewProjectSheet = false
        }
    }

    SheetFrame {
        objectName: "projectSettingsSheet"
        title: "Reglages du projet"
        shown: sheets.root ? sheets.root.settingsProjectId !== "" : false
        onDismissed: sheets.root.settingsProjectId = ""
        onAboutToShow: sheets.dialogs.projectSettings.load(sheets.root.settingsProjectId,
                                                           sheets.root.availableModels)
        contentItem: ProjectSettingsSheet {
            form: sheets.dialogs ? sheets.dialogs.projectSettings : null
            onFinished: sheets.root.settingsProjectId = ""
        }
    }

    SheetFrame {
        objectName: "folderConsentSheet"
        title: "Ouvrir ton dossier a l'agent"
        shown: sheets.root ? sheets.root.pendingFolder !== "" : false
        onDismissed: sheets.root.cancelFolder()
        contentItem: FolderConsentSheet {
            folder: sheets.root ? sheets.root.pendingFolder : ""
            onAccepted: sheets.root.acceptFolder()
            onCancelled: sheets.root.cancelFolder()
        }
    }

    SheetFrame {
        objectName: "cloneErrorSheet"
        title: "Clonage impossible"
        shown: sheets.root ? sheets.root.cloneError !== "" : false
        onDismissed: sheets.root.cloneError = ""
        contentItem: CloneErrorSheet {
            message: sheets.root ? sheets.root.cloneError : ""
            onAcknowledged: sheets.root.cloneError = ""
        }
    }

    // The agent's requests wait for an answer: Escape refuses, as "Refuser" does.
    SheetFrame {
        objectName: "permissionSheet"
        title: sheets.dialogs ? sheets.dialogs.permission.title : ""
        shown: sheets.dialogs ? sheets.dialogs.permission.shown : false
        onDismissed: permissionView.refuse()
        contentItem: PermissionSheet {
            id: permissionView
            prompt: sheets.dialogs ? sheets.dialogs.permission : null
        }
    }

    // The sheets whose views come with their own subsystems: each is the container, closed by
    // its own controls through the root view's field.
    component EmptySheet: SheetFrame {
        id: empty
        property int sheetWidth: 560
        property int sheetHeight: 420
        contentItem: Item {
            implicitWidth: empty.sheetWidth
            implicitHeight: empty.sheetHeight
            IconButton {
                objectName: "closeSheet"
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 10
                systemName: "xmark"
                action: () => empty.dismissed()
            }
        }
    }
    EmptySheet {
        objectName: "missionsSheet"
        title: "Missions"
        shown: sheets.root ? sheets.root.showMissions : false
        onDismissed: sheets.root.showMissions = false
    }
    EmptySheet {
        objectName: "appSettingsSheet"
        title: "Reglages"
        sheetWidth: 640
        sheetHeight: 480
        shown: sheets.root ? sheets.root.showAppSettings : false
        onDismissed: sheets.root.showAppSettings = false
    }
    EmptySheet {
        objectName: "termsGate"
        title: "Conditions d'utilisation"
        shown: sheets.root ? sheets.root.porteCguVisible : false
        onDismissed: sheets.root.porteCguVisible = false
    }
}
