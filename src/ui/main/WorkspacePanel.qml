import QtQuick
import Korvu.Controls
import Korvu.Main

// The workspace column's panel: the file tree of the selected project goes here.
Rectangle {
    property AppView root: null

    color: Theme.panel
}
