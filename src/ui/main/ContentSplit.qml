import QtQuick
import Korvu.Controls
import Korvu.Main

// The content area below the top bar: the mail area, or the project panes. With a project,
// chat shows the chat column, split the chat column and the middle pane, code the middle pane
// alone; the workspace column stands at the trailing edge while it is shown.
Item {
    id: split

    property AppView root: null

    readonly property int viewMode: root ? root.viewMode : 0
    readonly property bool hasProject: root ? root.hasProject : false
    readonly property bool chatShown: viewMode !== 2
    readonly property bool middleShown: viewMode !== 0 && hasProject
    readonly property bool courrielShown: root ? root.showCourriel : false
    // The narrowest the shown panes can be: the chat column 380, the middle pane 340. Without
    // room for them beside it, the workspace column stays folded away.
    readonly property int panesMinimum: courrielShown ? 0
        : (chatShown ? 380 : 0) + (middleShown ? 340 : 0) + (chatShown && middleShown ? 1 : 0)
    readonly property bool workspaceShown: root ? root.showWorkspace && hasProject
                                                  && width - 251 >= panesMinimum : false

    clip: true

    // Once the window has shown its first frame: the workspace column stands in place in it,
    // and moves for the changes that come after.
    property bool settled: false
    // Where the floating page rests, in this item; empty while it is not shown.
    property rect floatingArea: Qt.rect(0, 0, 0, 0)
    // Where the pending question's card shows in this item; empty when the chat is not shown.
    readonly property rect questionArea: panes.visible && chat.visible
                                         ? Qt.rect(chat.x + chat.questionArea.x,
                                                   chat.y + chat.questionArea.y,
                                                   chat.questionArea.width,
                                                   chat.questionArea.height)
                                         : Qt.rect(0, 0, 0, 0)

    // The mail area, in place of the project panes: made when it opens, gone when it closes.
    // Its views come with the mail desk's library, which the root view opens when the area is
    // first shown: they are compiled then, never at start.
    Loader {
        id: courrielZone
        objectName: "courrielZone"
        anchors.fill: parent
        visible: split.courrielShown
        readonly property QtObject controleur: split.courrielShown && split.root
                                               ? split.root.courriel : null
        function suivre() {
            if (controleur)
                setSource("qrc:/Korvu/Mail/CourrielZone.qml", {controleur: controleur})
            else
                source = ""
        }
        onControleurChanged: suivre()
        Component.onCompleted: suivre()
        // The keys go into the area as it opens: to its body (the desk, or how to set an
        // account up), not to a field the window shows elsewhere.
        onLoaded: Qt.callLater(enter)
        function enter() {
            if (!item || !visible)
                return
            const named = (under, name) => {
                for (let i = 0; i < under.children.length; ++i) {
                    const child = under.children[i]
                    if (child.objectName === name)
                        return child
                    const found = named(child, name)
                    if (found)
                        return found
                }
                return null
            }
            const firstStop = inside => {
                let next = inside.nextItemInFocusChain(true)
                for (let i = 0; next && i < 400; ++i) {
                    let within = false
                    for (let up = next; up && !within; up = up.parent)
                        within = up === inside
                    if (within && next.visible && next.enabled)
                        return next
                    next = next.nextItemInFocusChain(true)
                }
                return null
            }
            const body = ["bureauLoader", "accueilLoader"].map(name => named(item, name))
                                                         .find(loader => loader && loader.item
                                                                         && loader.visible)
            const stop = (body ? firstStop(body.item) : null) || firstStop(item)
            if (stop)
                stop.forceActiveFocus(Qt.OtherFocusReason)
        }
    }

    Item {
        id: panes
        objectName: "projectPanes"
        anchors.fill: parent
        visible: !split.courrielShown

        // Everything left of the workspace column.
        readonly property real available: workspace.x

        ChatColumn {
            id: chat
            objectName: "chatColumn"
            root: split.root
            visible: split.chatShown
            floatingArea: split.floatingArea.width > 0
                          ? Qt.rect(split.floatingArea.x - x, split.floatingArea.y - y,
                                    split.floatingArea.width, split.floatingArea.height)
                          : Qt.rect(0, 0, 0, 0)
            height: parent.height
            width: !split.chatShown ? 0
                 : split.middleShown ? Math.max(380, Math.round(panes.available / 2))
                                     : panes.available
        }
        Rectangle {
            id: middleDivider
            objectName: "middleDivider"
            x: chat.width
            width: 1
            height: parent.height
            visible: split.chatShown && split.middleShown
            color: Theme.border
        }
        MiddlePane {
            objectName: "middlePane"
            root: split.root
            visible: split.middleShown
            x: middleDivider.visible ? middleDivider.x + 1 : 0
            width: Math.max(0, panes.available - x)
            height: parent.height
        }

        Item {
            id: workspace
            objectName: "workspaceColumn"
            width: 251
            height: parent.height
            // Moves in from the trailing edge; a resized window moves it at once.
            property real revealed: split.workspaceShown ? 1 : 0
            x: parent.width - width * revealed
            visible: revealed > 0
            Behavior on revealed {
                enabled: split.settled
                NumberAnimation {
                    duration: 180
                    easing.type: Easing.InOutQuad
                }
            }
            Rectangle {
                width: 1
                height: parent.height
                color: Theme.border
            }
            WorkspacePanel {
                objectName: "workspacePanel"
                x: 1
                width: 250
                height: parent.height
                root: split.root
            }
        }
    }
}
