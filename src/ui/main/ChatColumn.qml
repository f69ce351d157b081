import QtQuick
import Korvu.Controls
import Korvu.Composer
import Korvu.Main
import Korvu.Chat

// The chat column: the transcript, with the composer below it.
Item {
    id: column

    property AppView root: null

    Item {
        id: transcript
        objectName: "transcript"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: composer.top
        clip: true

        ChatView {
            anchors.fill: parent
            controller: column.root ? column.root.chat : null
        }
    }

    // What the user writes goes into the window's own engine.
    Composer {
        id: composer
        objectName: "composer"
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
