import QtQuick
import QtQuick.Controls.Basic
import Korvu.Controls

// The divider between groups of a ThemedMenu.
MenuSeparator {
    contentItem: Rectangle {
        implicitHeight: 1
        color: Theme.border
    }
}
