import QtQuick
import Korvu.Controls
import Korvu.Composer
import Korvu.Main
import Korvu.Chat
import Korvu.Sidebar

// The chat column: the transcript, with the composer below it.
Item {
    id: column

    property AppView root: null
    // Where the floating page rests, in this column; empty while it is not shown.
    property rect floatingArea: Qt.rect(0, 0, 0, 0)
    // Where the pending question's card shows in this column (see ChatView).
    readonly property rect questionArea: chatView.questionArea

    Item {
        id: transcript
        objectName: "transcript"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: watchBanner.visible ? watchBanner.top : composer.top
        clip: true

        // The conversation chosen is still being read: the one it replaces no longer shows.
        readonly property bool opening: column.root !== null && column.root.conversationOpening

        ChatView {
            id: chatView
            anchors.fill: parent
            // Covered rather than hidden: showing it again would make its rows anew.
            enabled: !transcript.opening
            controller: column.root ? column.root.chat : null
            floatingArea: column.floatingArea
        }

        Rectangle {
            objectName: "conversationOpening"
            anchors.fill: parent
            visible: transcript.opening
            color: Theme.bg

            // Nothing reaches the transcript under it.
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.AllButtons
                hoverEnabled: true
                onWheel: wheel => wheel.accepted = true
            }

            Spinner {
                anchors.centerIn: parent
                width: 24
                height: 24
                running: parent.visible
                name: "Chargement de la conversation"
            }
        }
    }

    // While the user watches the running mission, it stands in the composer's place; made, and
    // its file read, the first time.
    Loader {
        id: watchBanner
        objectName: "missionWatchBanner"
        readonly property bool watching: column.root !== null
                                         && column.root.watchedMission.id !== undefined
        active: watching
        visible: watching
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: item ? item.implicitHeight : 0
        source: "qrc:/Korvu/Sidebar/MissionWatchBanner.qml"
        onLoaded: {
            item.prompt = Qt.binding(() => column.root ? column.root.watchedMission.prompt || ""
                                                       : "")
            item.stopRequested.connect(() => column.root.stopWatchedMission())
        }
    }

    // What the user writes goes into the window's own engine.
    Composer {
        id: composer
        objectName: "composer"
        visible: !watchBanner.visible
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: implicitHeight
        controller: column.root ? column.root.composer : null
        projectId: column.root ? column.root.selectedProjectId : ""
        mode: column.root ? column.root.mode : "agent"
        availableModels: column.root ? column.root.availableModels : []
        onModeChosen: mode => column.root.mode = mode
    }
}
