import QtQuick
import Korvu.Controls
import Korvu.Main

// The strip across the top of the content: the sidebar button, the open project and its
// branch (the product name without a project), the view-mode switch, and the project's
// buttons (settings, file manager, files panel).
Rectangle {
    id: bar

    property AppView root: null
    readonly property bool hasProject: root ? root.hasProject : false

    color: Theme.bg

    Row {
        id: leading
        anchors.left: parent.left
        anchors.leftMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6

        // Room for the window's own controls when the sidebar is gone.
        Item {
            visible: bar.root && !bar.root.sidebarVisible
            width: 68
            height: 1
        }
        IconButton {
            objectName: "sidebarButton"
            systemName: "sidebar.left"
            size: 13
            help: "Barre laterale (Ctrl+B)"
            toggles: true
            isActive: bar.root ? bar.root.sidebarVisible : false
            action: () => bar.root.toggleSidebar()
        }
        PlainText {
            objectName: "brandLabel"
            visible: !bar.hasProject
            anchors.verticalCenter: parent.verticalCenter
            text: "Korvu"
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
        PillLabel {
            objectName: "projectChip"
            visible: bar.hasProject
            anchors.verticalCenter: parent.verticalCenter
            icon: "folder"
            text: bar.root ? bar.root.projectName : ""
            active: true
        }
        PillLabel {
            objectName: "branchChip"
            visible: bar.hasProject && bar.root.gitBranch !== ""
            anchors.verticalCenter: parent.verticalCenter
            icon: "chevron.left.forwardslash.chevron.right"
            text: bar.root ? bar.root.gitBranch : ""
        }
    }

    ThemedSegmented {
        id: modeSwitch
        objectName: "viewModeSwitch"
        anchors.centerIn: parent
        enabled: bar.hasProject
        opacity: enabled ? 1 : 0.45
        options: ["Chat", "Split", "Code"]
        Accessible.name: "Mode d'affichage"
        selection: bar.root ? bar.root.viewMode : 0
        onChosen: index => bar.root.viewMode = index
    }

    Row {
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        enabled: bar.hasProject
        opacity: enabled ? 1 : 0.45

        IconButton {
            objectName: "settingsButton"
            systemName: "gearshape"
            help: "Reglages du projet (Ctrl+,)"
            action: () => bar.root.openSettings()
        }
        IconButton {
            objectName: "revealButton"
            systemName: "folder"
            help: "Reveler le workspace dans le gestionnaire de fichiers"
            action: () => bar.root.revealInFinder()
        }
        IconButton {
            objectName: "filesButton"
            systemName: "sidebar.right"
            size: 13
            help: "Panneau des fichiers (Ctrl+Shift+E)"
            toggles: true
            isActive: bar.root ? bar.root.showWorkspace : false
            action: () => bar.root.showWorkspace = !bar.root.showWorkspace
        }
    }
}
