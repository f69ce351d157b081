import QtQuick
import Korvu.Controls

// The line a tab shows under its title when a change was not stored: why, in the warning
// colour. The control keeps showing what is stored.
FailureLine {
    width: parent ? parent.width : implicitWidth
    color: Theme.warning
}
