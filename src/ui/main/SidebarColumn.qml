import QtQuick
import Korvu.Controls
import Korvu.Main
import Korvu.Sidebar

// The sidebar's column: the sidebar view over the root view's sidebar controller, and the
// project-type sheet it opens.
SidebarView {
    id: column

    property AppView root: null

    controller: root ? root.sidebar : null
}
