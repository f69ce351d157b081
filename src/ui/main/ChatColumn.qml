import QtQuick
import Korvu.Controls
import Korvu.Main
import Korvu.Sidebar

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
        anchors.bottom: watchBanner.visible ? watchBanner.top : composer.top
        clip: true
    }

    // While the user watches the running mission, it stands in the composer's place.
    MissionWatchBanner {
        id: watchBanner
        objectName: "missionWatchBanner"
        visible: column.root !== null && column.root.watchedMission.id !== undefined
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: implicitHeight
        prompt: column.root ? column.root.watchedMission.prompt || "" : ""
        onStopRequested: column.root.stopWatchedMission()
    }

    // The composer's place: what the user writes goes into the window's own engine.
    Item {
        id: composer
        objectName: "composer"
        visible: !watchBanner.visible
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
