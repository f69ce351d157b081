import QtQuick
import QtQuick.Dialogs
import Korvu.Controls
import Korvu.Account
import Korvu.Dialogs
import Korvu.Main
import Korvu.Settings
import Korvu.Missions
import Korvu.Panel

// The window's modal presentations: the folder picker, the project dialogs, the permission
// sheet, the missions, the settings window, the terms gate, and the workspace panel's name
// sheet, delete question and restore point sheets. Each shows while the root view's field
// that presents it holds a value.
Item {
    id: sheets

    property AppView root: null
    readonly property WorkspacePanelController panel: root ? root.workspacePanel : null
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

    // The workspace panel's sheets. Escape answers a question shown over a sheet first.
    SheetFrame {
        objectName: "nameEntrySheet"
        title: sheets.panel && sheets.panel.nameSheet.title !== undefined
               ? sheets.panel.nameSheet.title : ""
        shown: title !== ""
        onDismissed: sheets.panel.cancelName()
        contentItem: NameEntrySheet {
            controller: sheets.panel
        }
    }
    SheetFrame {
        objectName: "deleteEntrySheet"
        title: sheets.panel && sheets.panel.deleting.title !== undefined
               ? sheets.panel.deleting.title : ""
        shown: title !== ""
        onDismissed: sheets.panel.cancelDelete()
        contentItem: DeleteConfirmation {
            controller: sheets.panel
        }
    }
    SheetFrame {
        objectName: "checkpointSheet"
        title: "Points de restauration"
        shown: sheets.panel ? sheets.panel.checkpoints.shown : false
        onDismissed: sheets.panel.checkpoints.confirming !== ""
                     ? sheets.panel.checkpoints.cancel() : sheets.panel.checkpoints.close()
        contentItem: CheckpointSheet {
            controller: sheets.panel ? sheets.panel.checkpoints : null
        }
    }
    SheetFrame {
        objectName: "fileHistorySheet"
        title: sheets.panel ? sheets.panel.history.path : ""
        shown: sheets.panel ? sheets.panel.history.shown : false
        onDismissed: sheets.panel.history.confirming ? sheets.panel.history.cancel()
                                                     : sheets.panel.history.close()
        contentItem: FileHistorySheet {
            controller: sheets.panel ? sheets.panel.history : null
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
    SheetFrame {
        objectName: "missionsSheet"
        title: "Missions"
        shown: sheets.root ? sheets.root.showMissions : false
        onDismissed: sheets.root.showMissions = false
        contentItem: MissionsSheet {
            controller: sheets.root ? sheets.root.missionsSheet : null
            onCloseRequested: sheets.root.showMissions = false
        }
    }
    SheetFrame {
        objectName: "appSettingsSheet"
        title: "Reglages"
        shown: sheets.root ? sheets.root.showAppSettings : false
        onDismissed: sheets.root.showAppSettings = false
        // Built for each presentation, after the root view has read the settings again.
        contentItem: Loader {
            active: sheets.root !== null && sheets.root.showAppSettings
            sourceComponent: SettingsSheet {
                settings: sheets.root.settings
                onCloseRequested: sheets.root.showAppSettings = false
            }
        }
    }
    SheetFrame {
        objectName: "termsGate"
        title: "Conditions d'utilisation"
        shown: sheets.root ? sheets.root.porteCguVisible : false
        onDismissed: sheets.root.porteCguVisible = false
        // A fresh gate each time the terms are asked for.
        contentItem: Loader {
            active: sheets.root ? sheets.root.porteCguVisible : false
            width: 420
            height: item ? item.implicitHeight : 0
            sourceComponent: PorteCguView {
                width: 420
                onAccepte: sheets.root.porteCguVisible = false
                onRefuse: sheets.root.porteCguVisible = false
            }
        }
    }
    // "Se connecter" in the settings' account tab: the sign-in form over the settings.
    SheetFrame {
        id: settingsSignIn
        objectName: "settingsSignIn"
        title: "Connexion"
        readonly property bool asked: sheets.root !== null && sheets.root.showAppSettings
                                      && sheets.root.settings.account.showConnexion
        shown: asked
        onDismissed: sheets.root.settings.account.showConnexion = false
        contentItem: Loader {
            // A fresh form each time it is asked for.
            active: settingsSignIn.asked
            width: 420
            height: item ? item.implicitHeight : 0
            sourceComponent: AuthGateView {
                width: 420
                feuille: true
                onFermer: sheets.root.settings.account.showConnexion = false
                onConnecte: sheets.root.settings.account.showConnexion = false
            }
        }
    }
}
