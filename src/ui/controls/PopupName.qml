import QtQuick
import QtQuick.Controls.Basic

// Names a popup on the accessibility bus. The bus reads the item the popup is drawn in, which
// takes its title as its name; the popup itself takes no Accessible properties.
QtObject {
    // A Popup of any style (each style has its own Popup type).
    property QtObject popup
    property string name

    function apply() {
        const drawnIn = popup && popup.contentItem ? popup.contentItem.parent : null
        if (drawnIn && drawnIn.title !== undefined)
            drawnIn.title = name
    }
    onNameChanged: apply()
    onPopupChanged: apply()
    readonly property Connections opening: Connections {
        target: popup
        function onAboutToShow() {
            apply()
        }
    }
}
