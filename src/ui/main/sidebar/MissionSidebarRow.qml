import QtQuick
import QtQuick.Templates as T
import Korvu.Controls

// The sidebar's row of the mission the queue runs: its activity dots, its prompt, "en direct"
// with its recurrence and changed files, and under the pointer a stop button. A click follows
// the mission.
T.AbstractButton {
    id: row

    property string prompt
    property bool recurring: false
    property int filesChanged: 0
    property bool isSelected: false
    property bool canStop: true

    signal stopRequested

    readonly property bool hovering: hover.hovered

    implicitHeight: content.implicitHeight + 10
    focusPolicy: Qt.TabFocus
    Accessible.role: Accessible.Button
    Accessible.onPressAction: if (enabled) clicked()
    Accessible.name: TextBounds.name(prompt)
    Accessible.description: "en direct"
    Accessible.selected: isSelected
    Keys.onReturnPressed: row.clicked()
    Keys.onEnterPressed: row.clicked()

    background: Rectangle {
        radius: Theme.R.sm
        color: row.isSelected ? Theme.surfaceHover : row.hovering
                                ? Qt.alpha(Theme.surfaceHover, 0.6) : "transparent"
    }
    contentItem: Item {
        Row {
            id: content
            x: 8
            width: parent.width - 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 7
            Item {
                width: 18
                height: 12
                anchors.verticalCenter: parent.verticalCenter
                MissionDots {
                    anchors.centerIn: parent
                }
            }
            Column {
                width: content.width - 18 - 14 - (stop.visible ? stop.width + 2 : 2)
                anchors.verticalCenter: parent.verticalCenter
                spacing: 1
                PlainText {
                    width: parent.width
                    text: TextBounds.line(row.prompt)
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 12
                    color: row.isSelected ? Theme.text : Theme.textSecondary
                    Accessible.ignored: true
                }
                Row {
                    spacing: 5
                    PlainText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "en direct"
                        font.pixelSize: 9
                        color: Theme.accent
                        Accessible.ignored: true
                    }
                    SymbolIcon {
                        objectName: "repeatMark"
                        visible: row.recurring
                        anchors.verticalCenter: parent.verticalCenter
                        name: "repeat"
                        pointSize: 7
                        color: Qt.alpha(Theme.accent, 0.7)
                    }
                    PlainText {
                        objectName: "filesChanged"
                        visible: row.filesChanged > 0
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.filesChanged + " fichier(s)"
                        font.family: "monospace"
                        font.pixelSize: 9
                        color: Theme.textTertiary
                        Accessible.ignored: true
                    }
                }
            }
            IconButton {
                id: stop
                objectName: "stopMission"
                visible: row.hovering && row.canStop
                anchors.verticalCenter: parent.verticalCenter
                systemName: "stop.fill"
                size: 8
                side: 18
                help: "Arreter cette mission"
                action: () => row.stopRequested()
            }
        }
    }
    HoverHandler {
        id: hover
    }
    SecondaryClick {}
    FocusRing {
        anchors.margins: 0
    }
}
