import QtQuick
import Korvu.Controls
import Korvu.Updates

// The bottom of the sidebar, which does not scroll: the running mission's row while the queue
// works, a divider, the update entry when the update manager has something to say, and the
// settings button.
Column {
    id: footer

    property var controller: null
    readonly property var mission: controller ? controller.runningMission : ({})
    readonly property bool missionShown: mission.id !== undefined
    readonly property string majEtat: controller ? controller.majEtat : "inactif"

    Rectangle {
        visible: footer.missionShown
        width: parent.width
        height: 1
        color: Theme.border
    }
    Item {
        visible: footer.missionShown
        width: parent.width
        height: missionRow.implicitHeight + 8
        // Made, and its file read, while a mission runs.
        Loader {
            id: missionRow
            x: 6
            y: 4
            width: parent.width - 12
            active: footer.missionShown
            source: "MissionSidebarRow.qml"
            onLoaded: {
                const row = item
                row.objectName = "runningMissionRow"
                row.prompt = Qt.binding(() => footer.mission.prompt || "")
                row.recurring = Qt.binding(() => footer.mission.recurring || false)
                row.filesChanged = Qt.binding(() => footer.mission.filesChanged || 0)
                row.isSelected = Qt.binding(() => footer.controller !== null
                                                  && footer.controller.selectedMissionId !== ""
                                                  && footer.controller.selectedMissionId
                                                     === footer.mission.id)
                row.clicked.connect(() => footer.controller.selectRunningMission())
                row.stopRequested.connect(() => footer.controller.stopRunningMission())
            }
        }
    }
    Rectangle {
        width: parent.width
        height: 1
        color: Theme.border
    }
    HoverRowButton {
        objectName: "updateAvailable"
        visible: footer.majEtat === "disponible"
        width: parent.width
        name: "Mise à jour " + (footer.controller ? footer.controller.majVersion : "")
        help: "Télécharge la nouvelle version et relance Korvu"
        contentItem: Item {
            implicitHeight: updateLine.implicitHeight + 20
            Row {
                id: updateLine
                x: 14
                width: parent.width - 28
                anchors.verticalCenter: parent.verticalCenter
                spacing: 9
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "arrow.down.circle.fill"
                    pointSize: 16
                    color: Theme.accent
                }
                Column {
                    width: updateLine.width - 25 - installer.width - 18
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 1
                    PlainText {
                        width: parent.width
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        text: "Mise à jour " + (footer.controller ? footer.controller.majVersion
                                                                  : "")
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        Accessible.ignored: true
                    }
                    PlainText {
                        width: parent.width
                        text: "Télécharge la nouvelle version et relance Korvu"
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: 11
                        color: Theme.textTertiary
                        Accessible.ignored: true
                    }
                }
                Rectangle {
                    id: installer
                    anchors.verticalCenter: parent.verticalCenter
                    width: installText.implicitWidth + 24
                    height: installText.implicitHeight + 10
                    radius: height / 2
                    color: Theme.accent
                    PlainText {
                        id: installText
                        anchors.centerIn: parent
                        text: "Installer"
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        color: Theme.bg
                        Accessible.ignored: true
                    }
                }
            }
        }
        onClicked: footer.controller.installUpdate()
    }
    // The download's progress.
    Item {
        objectName: "updateProgress"
        visible: footer.majEtat === "telechargement"
        width: parent.width
        height: visible ? updateGauge.implicitHeight + 20 : 0
        JaugeMaj {
            id: updateGauge
            objectName: "updateGauge"
            x: 14
            y: 10
            width: parent.width - 28
            titre: true
            p: footer.controller ? footer.controller.majProgress : 0
        }
    }
    HoverRowButton {
        objectName: "updateFailed"
        visible: footer.majEtat === "echec"
        width: parent.width
        name: failure.text
        contentItem: Item {
            implicitHeight: failLine.implicitHeight + 16
            Row {
                id: failLine
                x: 14
                width: parent.width - 28
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "exclamationmark.triangle.fill"
                    pointSize: 12
                    color: Theme.warning
                }
                PlainText {
                    id: failure
                    width: failLine.width - 20
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Mise à jour : " + (footer.controller ? footer.controller.majMessage : "")
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.pixelSize: 11
                    color: Theme.warning
                    Accessible.ignored: true
                }
            }
        }
        onClicked: footer.controller.retryUpdate()
    }
    HoverRowButton {
        objectName: "appSettingsButton"
        width: parent.width
        name: "Reglages et utilisation"
        help: "Modele par defaut, escalade, et suivi d'utilisation (tokens, contexte)"
        contentItem: Item {
            implicitHeight: settingsLine.implicitHeight + 16
            Row {
                id: settingsLine
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "gearshape"
                    pointSize: 11
                    color: Theme.textSecondary
                }
                PlainText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Reglages et utilisation"
                    font.pixelSize: 12
                    color: Theme.textTertiary
                    Accessible.ignored: true
                }
            }
        }
        onClicked: footer.controller.openAppSettings()
    }
}
