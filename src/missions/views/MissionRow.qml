import QtQuick
import Korvu.Controls

// One mission of the sheet: its status dot, prompt and details, the dots while it runs or the
// buttons its status allows, and a chevron; a click on the header unfolds its summary and the
// files it changed.
Item {
    id: row

    // The row's mission, as the list model gives it.
    required property string missionId
    required property string prompt
    required property string status
    required property string statusLabel
    required property color statusColor
    required property string projectName
    required property string scheduledText
    required property string recurrenceText
    required property string stepText
    required property string durationText
    required property string filesText
    required property string summary
    required property var filesChanged
    required property bool hasConversation
    required property bool canRetry
    required property bool running

    property bool expanded: false
    // The prompt as the row's own buttons are named after it: every row has them.
    readonly property string shownPrompt: TextBounds.isolated(TextBounds.line(prompt, 80))

    signal openRequested
    signal retryRequested
    signal deleteRequested

    function toggle() {
        row.expanded = !row.expanded
    }

    implicitHeight: column.implicitHeight
    Behavior on implicitHeight {
        NumberAnimation {
            duration: 150
            easing.type: Easing.InOutQuad
        }
    }
    clip: true

    CardBackground {
        anchors.fill: parent
        radius: Theme.R.md
        fill: Theme.surface
        stroke: Theme.border
    }
    Column {
        id: column
        width: parent.width

        // The header line: a click anywhere on it folds or unfolds the row.
        Item {
            id: header
            objectName: "missionHeader"
            width: parent.width
            height: headerRow.implicitHeight + 20
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: TextBounds.name(row.prompt)
            Accessible.description: row.statusLabel
            Accessible.checkable: true
            Accessible.checked: row.expanded
            Accessible.onPressAction: row.toggle()
            Keys.onSpacePressed: row.toggle()
            Keys.onReturnPressed: row.toggle()
            TapHandler {
                onTapped: row.toggle()
            }
            FocusRing {
                radius: Theme.R.md
            }

            Row {
                id: headerRow
                x: 10
                y: 10
                width: parent.width - 20
                spacing: 9
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 7
                    height: 7
                    radius: 3.5
                    color: row.statusColor
                }
                Column {
                    id: texts
                    anchors.verticalCenter: parent.verticalCenter
                    width: headerRow.width - 7 - 9 * 3 - trailing.width - chevron.width - 6
                    spacing: 2
                    PlainText {
                        objectName: "missionPrompt"
                        width: parent.width
                        text: TextBounds.head(row.prompt, 2000)
                        font.pixelSize: 12
                        wrapMode: Text.Wrap
                        maximumLineCount: row.expanded ? 4 : 1
                        elide: Text.ElideRight
                    }
                    Flow {
                        objectName: "missionDetails"
                        width: parent.width
                        spacing: 6
                        PlainText {
                            text: TextBounds.isolated(TextBounds.line(row.projectName))
                            font.family: "monospace"
                            font.pixelSize: 10
                            color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.8)
                        }
                        PlainText {
                            objectName: "missionStatus"
                            text: row.statusLabel
                            font.pixelSize: 10
                            font.weight: Font.Medium
                            color: row.statusColor
                        }
                        PlainText {
                            objectName: "missionScheduled"
                            visible: row.scheduledText !== ""
                            text: row.scheduledText
                            font.family: "monospace"
                            font.pixelSize: 10
                            color: Theme.textTertiary
                        }
                        Row {
                            visible: row.recurrenceText !== ""
                            spacing: 2
                            SymbolIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "repeat"
                                pointSize: 8
                                color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.8)
                            }
                            PlainText {
                                objectName: "missionRecurrence"
                                text: row.recurrenceText
                                font.pixelSize: 10
                                color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.8)
                            }
                        }
                        PlainText {
                            objectName: "missionSteps"
                            visible: row.stepText !== ""
                            text: row.stepText
                            font.family: "monospace"
                            font.pixelSize: 10
                            color: Theme.textTertiary
                        }
                        PlainText {
                            objectName: "missionDuration"
                            visible: row.durationText !== ""
                            text: row.durationText
                            font.family: "monospace"
                            font.pixelSize: 10
                            color: Theme.textTertiary
                        }
                        PlainText {
                            objectName: "missionFiles"
                            visible: row.filesText !== ""
                            text: row.filesText
                            font.family: "monospace"
                            font.pixelSize: 10
                            color: Theme.textSecondary
                        }
                    }
                }
                Row {
                    id: trailing
                    anchors.verticalCenter: parent.verticalCenter
                    ActivityDots {
                        objectName: "missionDots"
                        visible: row.running
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    IconButton {
                        objectName: "openMission"
                        visible: !row.running && row.hasConversation
                        systemName: "bubble.left"
                        size: 10
                        side: 22
                        help: "Ouvrir la conversation"
                        Accessible.name: "Ouvrir la conversation de " + row.shownPrompt
                        action: () => row.openRequested()
                    }
                    IconButton {
                        objectName: "retryMission"
                        visible: !row.running && row.canRetry
                        systemName: "arrow.clockwise"
                        size: 10
                        side: 22
                        help: "Relancer"
                        Accessible.name: "Relancer " + row.shownPrompt
                        action: () => row.retryRequested()
                    }
                    IconButton {
                        objectName: "removeMission"
                        visible: !row.running
                        systemName: "xmark"
                        size: 9
                        side: 22
                        help: "Retirer"
                        Accessible.name: "Retirer " + row.shownPrompt
                        action: () => row.deleteRequested()
                    }
                }
                SymbolIcon {
                    id: chevron
                    anchors.verticalCenter: parent.verticalCenter
                    name: "chevron.right"
                    pointSize: 8
                    color: Theme.textTertiary
                    rotation: row.expanded ? 90 : 0
                    Behavior on rotation {
                        NumberAnimation {
                            duration: 150
                            easing.type: Easing.InOutQuad
                        }
                    }
                }
            }
        }

        // The result: the summary and the files the mission changed.
        Rectangle {
            visible: row.expanded
            width: parent.width
            height: 1
            color: Theme.border
        }
        Column {
            objectName: "missionResult"
            visible: row.expanded
            x: 10
            width: parent.width - 20
            topPadding: 10
            bottomPadding: 10
            spacing: 6
            SelectableText {
                objectName: "missionSummary"
                visible: row.summary !== ""
                width: parent.width
                // The model's last answer: its head, as an answer in the transcript.
                text: TextBounds.head(row.summary, 20000)
                font.pixelSize: 11
                color: Theme.textSecondary
                wrapMode: TextEdit.Wrap
            }
            PlainText {
                visible: row.filesChanged.length > 0
                topPadding: 2
                text: "Fichiers modifiés :"
                font.pixelSize: 10
                font.weight: Font.DemiBold
                color: Theme.textTertiary
            }
            Repeater {
                model: row.filesChanged
                delegate: PlainText {
                    required property string modelData
                    width: parent.width
                    text: "· " + modelData
                    font.family: "monospace"
                    font.pixelSize: 11
                    elide: Text.ElideMiddle
                }
            }
        }
    }
}
