import QtQuick
import Korvu.Chat
import Korvu.Main

ToolInspectorView {
    property AppView root: null

    model: root ? root.chat.inspector : null
}
