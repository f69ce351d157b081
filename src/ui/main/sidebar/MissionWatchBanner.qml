import QtQuick
import QtQuick.Templates as T
import Korvu.Controls

// In the composer's place while the user watches the running mission: the agent works alone,
// on this prompt; "Arreter" stops it.
Rectangle {
    id: banner

    property string prompt

    signal stopRequested

    color: Theme.bg
    implicitHeight: card.implicitHeight + 22

    Item {
        id: card
        x: 24
        y: 6
        width: parent.width - 48
        implicitHeight: line.implicitHeight + 20
        height: implicitHeight
        CardBackground {
            anchors.fill: parent
            radius: Theme.R.lg
            fill: Theme.surface
            stroke: Qt.alpha(Theme.accent, 0.3)
        }
        Row {
            id: line
            x: 14
            width: parent.width - 28
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            MissionDots {
                anchors.verticalCenter: parent.verticalCenter
            }
            Column {
                width: line.width - 30 - stop.width - 20
                anchors.verticalCenter: parent.verticalCenter
                spacing: 1
                PlainText {
                    objectName: "watchTitle"
                    width: parent.width
                    text: "Mission en cours — l'agent travaille seul"
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 12
                    font.weight: Font.Medium
                }
                PlainText {
                    objectName: "watchedPrompt"
                    width: parent.width
                    text: TextBounds.line(banner.prompt)
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 11
                    color: Theme.textTertiary
                }
            }
            T.AbstractButton {
                id: stop
                objectName: "stopWatchedMission"
                anchors.verticalCenter: parent.verticalCenter
                focusPolicy: Qt.TabFocus
                Accessible.role: Accessible.Button
                Accessible.onPressAction: if (enabled) clicked()
                Accessible.name: "Arreter"
                Keys.onReturnPressed: clicked()
                onClicked: banner.stopRequested()
                implicitWidth: stopLine.implicitWidth + 20
                implicitHeight: stopLine.implicitHeight + 12
                background: Rectangle {
                    radius: height / 2
                    color: Qt.alpha(Theme.danger, 0.12)
                    border.width: 1
                    border.color: Qt.alpha(Theme.danger, 0.35)
                }
                contentItem: Item {
                    Row {
                        id: stopLine
                        anchors.centerIn: parent
                        spacing: 4
                        SymbolIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "stop.fill"
                            pointSize: 9
                            color: Theme.danger
                        }
                        PlainText {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Arreter"
                            font.pixelSize: 11
                            font.weight: Font.Medium
                            color: Theme.danger
                            Accessible.ignored: true
                        }
                    }
                }
                FocusRing {}
            }
        }
    }
}
