import QtQuick
import Korvu.Controls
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

    // The composer's place: what the user writes goes into the window's own engine.
    Item {
        id: composer
        objectName: "composer"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 96
        CardBackground {
            anchors.fill: parent
            anchors.margins: 14
            radius: Theme.R.lg
            fill: Theme.surface
        }
    }
}
