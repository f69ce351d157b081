import QtQuick
import Korvu.Controls

// The sidebar's tab switch: Agent and Chat, sharing the width the sidebar gives it.
SegmentSwitch {
    id: ongletSwitch

    // "agent" or "chat".
    property string onglet: "chat"

    signal ongletChosen(string onglet)

    Accessible.name: "Onglet de la barre laterale"
    stretch: true
    sidePadding: 0
    selection: onglet === "agent" ? 0 : 1
    options: [{
            "label": "Agent",
            "icon": "hammer"
        }, {
            "label": "Chat",
            "icon": "bubble.left.and.text.bubble.right"
        }]
    onChosen: index => ongletSwitch.ongletChosen(index === 0 ? "agent" : "chat")
}
