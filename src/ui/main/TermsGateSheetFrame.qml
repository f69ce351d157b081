import QtQuick
import Korvu.Account
import Korvu.Main

SheetFrame {
    id: frame

    property AppView root: null

    objectName: "termsGate"
    title: "Conditions d'utilisation"
    onDismissed: frame.root.porteCguVisible = false
    // A fresh gate each time the terms are asked for.
    contentItem: Loader {
        active: frame.root ? frame.root.porteCguVisible : false
        width: 420
        height: item ? item.implicitHeight : 0
        sourceComponent: PorteCguView {
            width: 420
            onAccepte: frame.root.porteCguVisible = false
            onRefuse: frame.root.porteCguVisible = false
        }
    }
}
