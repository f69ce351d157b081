import QtQuick
import Korvu.Main
import Korvu.Missions

SheetFrame {
    id: frame

    property AppView root: null

    objectName: "missionsSheet"
    title: "Missions"
    onDismissed: frame.root.showMissions = false
    contentItem: MissionsSheet {
        controller: frame.root ? frame.root.missionsSheet : null
        onCloseRequested: frame.root.showMissions = false
    }
}
