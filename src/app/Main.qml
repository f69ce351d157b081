import QtQuick
import QtQuick.Controls
import Korvu.Controls

ApplicationWindow {
    width: 1200
    height: 800
    visible: true
    title: "Korvu"
    color: Theme.bg
}
