import QtQuick
import Korvu.Controls
import Korvu.Chat

// The welcome screen of an empty conversation: without a project, the product's name and an
// invitation to create one; with one, what to build in it and four suggested requests.
Column {
    id: welcome

    property bool hasProject: false
    property string title
    // [{icon, tint, title, prompt}]
    property var suggestions: []

    signal suggest(string prompt)

    function tint(name) {
        switch (name) {
        case "blue": return "#0a84ff"
        case "purple": return "#bf5af2"
        case "green": return "#30d158"
        case "orange": return "#ff9f0a"
        }
        return Theme.accent
    }

    objectName: "emptyState"
    spacing: 22

    Item {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 92
        height: 92
        Rectangle {
            anchors.fill: parent
            radius: 46
            color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.06)
        }
        Rectangle {
            anchors.centerIn: parent
            width: 70
            height: 70
            radius: 35
            color: "transparent"
            border.width: 1
            border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.14)
        }
        SymbolIcon {
            anchors.centerIn: parent
            name: "brain.head.profile"
            pointSize: 28
            color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.75)
        }
    }

    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        width: parent.width
        spacing: 7
        PlainText {
            objectName: "welcomeTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: welcome.hasProject ? welcome.title : "Korvu"
            font.pixelSize: 18
            font.weight: Font.DemiBold
            color: Theme.text
        }
        PlainText {
            objectName: "welcomeSubtitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            lineHeightMode: Text.FixedHeight
            lineHeight: font.pixelSize * 1.2 + 3
            text: welcome.hasProject ? "Choisis un point de depart, ou ecris directement en bas."
                                     : "Cree un projet pour commencer.\nChaque projet a son propre workspace isole."
            font.pixelSize: 12
            color: Theme.textTertiary
        }
    }

    Grid {
        id: grid
        objectName: "suggestionGrid"
        visible: welcome.hasProject
        anchors.horizontalCenter: parent.horizontalCenter
        topPadding: 2
        columns: 2
        columnSpacing: 10
        rowSpacing: 10
        readonly property real cardWidth: Math.max(10, (Math.min(460, welcome.width) - 10) / 2)
        Repeater {
            model: welcome.suggestions
            delegate: ChatButton {
                id: suggestion
                required property var modelData
                required property int index
                objectName: "suggestion" + index
                width: grid.cardWidth
                implicitHeight: Math.max(72, cardColumn.implicitHeight) + 24
                name: modelData.title
                help: modelData.prompt
                onActivated: welcome.suggest(modelData.prompt)
                CardBackground {
                    anchors.fill: parent
                    radius: Theme.R.md
                    fill: Theme.surface
                    stroke: Theme.border
                }
                Column {
                    id: cardColumn
                    x: 12
                    y: 12
                    width: parent.width - 24
                    spacing: 8
                    SymbolIcon {
                        name: suggestion.modelData.icon
                        pointSize: 15
                        color: welcome.tint(suggestion.modelData.tint)
                    }
                    PlainText {
                        width: parent.width
                        text: suggestion.modelData.title
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: Theme.text
                    }
                }
            }
        }
    }
}
