import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Korvu.Controls

// The strip across the top of the content: the sidebar button, the open project and its branch
// (the product name without a project), the view-mode switch midway, the missions with their
// count, the model server's badge and the project's buttons (settings, file manager, files
// panel). It owns nothing: its owner passes every value in and acts on its signals.
Rectangle {
    id: bar

    property bool hasProject: false
    property string projectName
    property string branch
    property bool ollamaOnline: false
    property bool ollamaLaunching: false
    // 0 chat, 1 split, 2 code.
    property int viewMode: 0
    property bool showWorkspace: false
    property bool sidebarVisible: true
    property int missionCount: 0
    property bool missionsActive: false

    signal relaunchOllama
    signal viewModeChosen(int mode)
    signal showWorkspaceToggled
    signal toggleSidebar
    signal openSettings
    signal revealInFinder
    signal openMissions

    color: Theme.bg
    implicitHeight: 44

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        spacing: 6

        // Room for the window's own controls when the sidebar is gone.
        Item {
            objectName: "sidebarSpacer"
            visible: !bar.sidebarVisible
            Layout.preferredWidth: 68
            Layout.preferredHeight: 1
        }
        IconButton {
            objectName: "sidebarButton"
            systemName: "sidebar.left"
            size: 13
            side: 28
            help: "Barre laterale (Ctrl+B)"
            toggles: true
            isActive: bar.sidebarVisible
            action: () => bar.toggleSidebar()
        }
        PlainText {
            objectName: "brandLabel"
            visible: !bar.hasProject
            Layout.leftMargin: 4
            text: "Korvu"
            font.pixelSize: 12
            font.weight: Font.Medium
            color: Theme.textSecondary
        }
        Chip {
            objectName: "projectChip"
            visible: bar.hasProject
            Layout.leftMargin: 2
            icon: "folder.fill"
            iconColor: Qt.alpha(Theme.accent, 0.8)
            text: TextBounds.isolated(TextBounds.line(bar.projectName))
            textSize: 12
            textColor: Theme.text
            horizontalPadding: 9
            maxTextWidth: 240
        }
        Chip {
            objectName: "branchChip"
            visible: bar.hasProject && bar.branch !== ""
            icon: "arrow.triangle.branch"
            iconColor: Theme.textTertiary
            text: bar.branch
            monospace: true
            textSize: 11
            textColor: Theme.textSecondary
            horizontalPadding: 8
            help: "Branche git du depot — l'agent travaille dessus"
            maxTextWidth: 200
        }
        Item {
            Layout.fillWidth: true
        }
        SegmentedModeSwitch {
            objectName: "viewModeSwitch"
            enabled: bar.hasProject
            viewMode: bar.viewMode
            onViewModeChosen: mode => bar.viewModeChosen(mode)
        }
        Item {
            Layout.fillWidth: true
        }
        T.AbstractButton {
            id: missions
            objectName: "missionsButton"
            focusPolicy: Qt.TabFocus
            Accessible.role: Accessible.Button
            Accessible.onPressAction: if (enabled) clicked()
            Accessible.name: "Missions"
            Accessible.description: "File de missions : confie du travail a l'agent pendant ton absence"
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: bar.openMissions()
            implicitWidth: missionsLine.implicitWidth + 16
            implicitHeight: missionsLine.implicitHeight + 10
            background: Rectangle {
                radius: height / 2
                color: Theme.surface
                border.width: 1
                border.color: bar.missionsActive ? Qt.alpha(Theme.accent, 0.35) : Theme.border
            }
            contentItem: Item {
                Row {
                    id: missionsLine
                    anchors.centerIn: parent
                    spacing: 5
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: bar.missionsActive ? "tray.full.fill" : "tray.full"
                        pointSize: 11
                        color: bar.missionsActive ? Theme.accent : Theme.textSecondary
                    }
                    PlainText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Missions"
                        font.pixelSize: 10
                        font.weight: Font.Medium
                        color: bar.missionsActive ? Theme.accent : Theme.textSecondary
                        Accessible.ignored: true
                    }
                    Rectangle {
                        objectName: "missionCountBadge"
                        visible: bar.missionCount >= 1
                        anchors.verticalCenter: parent.verticalCenter
                        width: countText.implicitWidth + 10
                        height: countText.implicitHeight + 2
                        radius: height / 2
                        color: bar.missionsActive ? Theme.accent : Theme.textTertiary
                        PlainText {
                            id: countText
                            anchors.centerIn: parent
                            text: bar.missionCount
                            font.family: "monospace"
                            font.pixelSize: 9
                            font.weight: Font.DemiBold
                            color: Theme.bg
                            Accessible.ignored: true
                        }
                    }
                }
            }
            HoverHandler {
                id: missionsHover
            }
            PlainToolTip {
                visible: missionsHover.hovered
                text: "File de missions : confie du travail a l'agent pendant ton absence"
            }
            FocusRing {}
        }
        OllamaBadge {
            objectName: "ollamaBadge"
            online: bar.ollamaOnline
            launching: bar.ollamaLaunching
            onRelaunch: bar.relaunchOllama()
        }
        IconButton {
            objectName: "settingsButton"
            enabled: bar.hasProject
            opacity: enabled ? 1 : 0.35
            systemName: "gearshape"
            size: 13
            side: 28
            help: "Reglages du projet (Ctrl+,)"
            action: () => bar.openSettings()
        }
        IconButton {
            objectName: "revealButton"
            enabled: bar.hasProject
            opacity: enabled ? 1 : 0.35
            systemName: "folder"
            size: 13
            side: 28
            help: "Reveler le workspace dans le gestionnaire de fichiers"
            action: () => bar.revealInFinder()
        }
        IconButton {
            objectName: "filesButton"
            enabled: bar.hasProject
            opacity: enabled ? 1 : 0.35
            systemName: "sidebar.right"
            size: 13
            side: 28
            help: "Panneau des fichiers (Ctrl+Shift+E)"
            toggles: true
            isActive: bar.showWorkspace
            action: () => bar.showWorkspaceToggled()
        }
    }
}
