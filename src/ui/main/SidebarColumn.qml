import QtQuick
import Korvu.Controls
import Korvu.Main

// The sidebar's column: the projects, conversations and missions go here.
Rectangle {
    id: column

    property AppView root: null

    color: Theme.panel
}
