import QtQuick
import Korvu.Controls
import Korvu.Main
import Korvu.Panel

// The window's modal presentations: the folder picker, the project dialogs, the permission
// sheet, the missions, the settings window, the terms gate, and the workspace panel's name
// sheet, delete question and restore point sheets. Each shows while the root view's field
// that presents it holds a value. None shows in the first frame: each is made from its own
// file the first time it is asked for, then kept for its closing and its next showings.
Item {
    id: sheets

    property AppView root: null
    readonly property WorkspacePanelController panel: root ? root.workspacePanel : null

    component Deferred: RootViewLoader {
        id: deferred

        property bool wanted: false
        property bool made: false

        root: sheets.root
        active: wanted || made
        // Shown once it has the root view.
        onLoaded: {
            made = true
            item.shown = Qt.binding(() => deferred.wanted)
        }
    }

    PickerLoader {
        id: folderPicker
        objectName: "folderPicker"
        folder: true
        // The picker closes by itself; the field follows.
        readonly property bool asked: sheets.root ? sheets.root.showFolderOpen : false
        onAskedChanged: asked ? open() : close()
        onPicked: urls => {
            sheets.root.showFolderOpen = false
            sheets.root.folderPicked(urls[0])
        }
        onCancelled: sheets.root.showFolderOpen = false
    }

    Deferred {
        wanted: sheets.root ? sheets.root.dialogs.kindChooser.shown : false
        source: "ProjectTypeSheetFrame.qml"
    }
    Deferred {
        wanted: sheets.root ? sheets.root.showNewProjectSheet : false
        source: "NewProjectSheetFrame.qml"
    }
    Deferred {
        wanted: sheets.root ? sheets.root.settingsProjectId !== "" : false
        source: "ProjectSettingsSheetFrame.qml"
    }
    Deferred {
        wanted: sheets.root ? sheets.root.pendingFolder !== "" : false
        source: "FolderConsentSheetFrame.qml"
    }
    Deferred {
        wanted: sheets.root ? sheets.root.cloneError !== "" : false
        source: "CloneErrorSheetFrame.qml"
    }
    Deferred {
        wanted: sheets.root ? sheets.root.dialogs.permission.shown : false
        source: "PermissionSheetFrame.qml"
    }

    // The workspace panel's sheets. Escape answers a question shown over a sheet first.
    Deferred {
        wanted: sheets.panel !== null && sheets.panel.nameSheet.title !== undefined
                && sheets.panel.nameSheet.title !== ""
        source: "NameEntrySheetFrame.qml"
    }
    Deferred {
        wanted: sheets.panel !== null && sheets.panel.deleting.title !== undefined
                && sheets.panel.deleting.title !== ""
        source: "DeleteEntrySheetFrame.qml"
    }
    Deferred {
        wanted: sheets.panel ? sheets.panel.checkpoints.shown : false
        source: "CheckpointSheetFrame.qml"
    }
    Deferred {
        wanted: sheets.panel ? sheets.panel.history.shown : false
        source: "FileHistorySheetFrame.qml"
    }

    // The sheets whose views come with their own subsystems, closed by their own controls
    // through the root view's field.
    Deferred {
        wanted: sheets.root ? sheets.root.showMissions : false
        source: "MissionsSheetFrame.qml"
    }
    Deferred {
        wanted: sheets.root ? sheets.root.showAppSettings : false
        source: "AppSettingsSheetFrame.qml"
    }
    Deferred {
        wanted: sheets.root ? sheets.root.porteCguVisible : false
        source: "TermsGateSheetFrame.qml"
    }
    // "Se connecter" in the settings' account tab: the sign-in form over the settings.
    Deferred {
        wanted: sheets.root !== null && sheets.root.showAppSettings
                && sheets.root.settings.account.showConnexion
        source: "SettingsSignInSheetFrame.qml"
    }
}
