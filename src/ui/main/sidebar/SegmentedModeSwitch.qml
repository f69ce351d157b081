import QtQuick
import Korvu.Controls

// The window's layout switch: Chat, Split, Code, each segment as wide as its label. Disabled,
// it ignores clicks and is dimmed whole.
SegmentSwitch {
    id: modeSwitch

    // 0 chat, 1 split, 2 code.
    property int viewMode: 0

    signal viewModeChosen(int mode)

    Accessible.name: "Mode d'affichage"
    opacity: enabled ? 1 : 0.4
    selection: viewMode
    options: [{
            "label": "Chat",
            "icon": "bubble.left"
        }, {
            "label": "Split",
            "icon": "rectangle.split.2x1"
        }, {
            "label": "Code",
            "icon": "chevron.left.forwardslash.chevron.right"
        }]
    onChosen: index => modeSwitch.viewModeChosen(index)
}
