import QtQuick
import Korvu.Controls
import Korvu.Chat
import Korvu.Transcript

// The transcript of the open conversation: the welcome screen or the items (messages and runs
// of tool calls, with the live page under the call that last wrote one), then the status slot,
// the action slot and the bottom anchor, in a column at most 776 wide; the plan banner over
// its top, the rail of requests over its trailing edge. It follows the end while the
// conversation grows. A focus scope: the focus of a part that goes away (an answered question)
// stays in the transcript, where Escape stops the running turn.
FocusScope {
    id: chat

    property ChatController controller: null
    // Tool calls open in the inspector (slim rows) when true, else unfold in place (cards).
    property bool inspectable: true

    property bool planExpanded: false
    property bool atBottom: true
    property string flashId: ""
    property int focusIdx: 0
    // The items already shown once: they do not fade in again.
    property var seen: ({})

    readonly property real columnOuter: Math.min(776, width)
    readonly property real columnX: (width - columnOuter) / 2 + 32
    readonly property real columnWidth: Math.max(0, columnOuter - 32 - 48)
    // The request being read, from where the request rows laid out stand: kept beside the
    // rail's rows, not in a table of this view that gains and loses an entry per row.
    readonly property int currentPrompt: {
        const rows = controller ? controller.railPrompts : null
        if (!rows)
            return -1
        rows.placesRevision
        return rows.current(140, chat.atBottom, chat.focusIdx)
    }

    objectName: "chatView"

    // Where the floating page rests over this view; empty while it is not shown.
    property rect floatingArea: Qt.rect(0, 0, 0, 0)
    // The height at the view's foot that the floating page covers over the column, while it
    // reaches into the lower half: the end stands above it, so the last message and the status
    // stay readable; never more than half the view, and a page dragged higher moves nothing.
    readonly property real floatingCover: {
        const area = chat.floatingArea
        const overColumn = area.width > 0 && area.x < chat.columnX + chat.columnWidth
                           && area.x + area.width > chat.columnX
        const overFoot = area.y < chat.height && area.y + area.height > chat.height / 2
        return overColumn && overFoot ? Math.min(chat.height / 2, chat.height - area.y) : 0
    }

    // Where the pending question's card shows in this view (empty when there is none or it is
    // scrolled out of sight): the floating page keeps off it.
    readonly property rect questionArea: {
        const card = list.footerItem ? list.footerItem.questionCard : null
        if (!card || !card.visible)
            return Qt.rect(0, 0, 0, 0)
        // What moves the card in the view.
        list.contentY + list.originY + list.height + list.footerItem.y + card.height + card.width
                + chat.width + chat.height
        const at = card.mapToItem(chat, 0, 0)
        const top = Math.max(0, at.y)
        const bottom = Math.min(chat.height, at.y + card.height)
        return bottom > top ? Qt.rect(at.x, top, card.width, bottom - top) : Qt.rect(0, 0, 0, 0)
    }

    // Escape from anywhere in the transcript that does not use it stops the running turn,
    // once the key is delivered: the stop changes the views the key went through.
    Keys.onEscapePressed: event => {
        event.accepted = chat.controller !== null && chat.controller.isStreaming
        if (event.accepted)
            Qt.callLater(chat.controller.stop)
    }

    // The transcript scrolls by keys from wherever the focus stands in it (an answer clicked
    // in, its buttons) when the focused control keeps none of them (a field, a block that
    // scrolls): the arrows, PageUp and PageDown, Ctrl+Home and Ctrl+End.
    Keys.onPressed: event => {
        const mods = event.modifiers & ~Qt.KeypadModifier
        if (mods === Qt.ControlModifier && event.key === Qt.Key_End) {
            chat.scrollToEnd()
        } else if (mods === Qt.ControlModifier && event.key === Qt.Key_Home) {
            chat.followingEnd = false
            list.positionViewAtBeginning()
        } else if (mods === Qt.NoModifier && [Qt.Key_Up, Qt.Key_Down, Qt.Key_PageUp,
                                               Qt.Key_PageDown].indexOf(event.key) >= 0) {
            chat.followingEnd = false
            TextBounds.scrollByKey(list, event.key, mods)
            chat.followIfAtEnd()
        } else {
            return
        }
        event.accepted = true
    }

    // Views made from their files the first time the transcript needs one, kept by file name.
    readonly property var views: ({})
    function view(file) {
        if (!views[file])
            views[file] = Qt.createComponent(file)
        return views[file]
    }

    // The end was brought into view by the conversation and the reader has not moved away since.
    property bool followingEnd: true

    function scrollToEnd() {
        list.positionViewAtEnd()
        chat.followingEnd = true
        updateBottom()
    }
    // After a growth: the end comes back only if the reader has not moved away since the growth
    // was seen (a jump or a scroll made meanwhile wins).
    function keepEnd() {
        if (chat.followingEnd && !jump.running)
            chat.scrollToEnd()
    }
    // The reader brought the view back to its end: following it again.
    function followIfAtEnd() {
        if (!jump.running && list.contentY + list.height >= list.originY + list.contentHeight - 2)
            chat.followingEnd = true
    }
    // The reader acted on the transcript where it stands (a run folded or unfolded): what
    // grows or shrinks there does not take the view to the end.
    function stayAtReader() {
        chat.followingEnd = false
    }
    function updateBottom() {
        if (!list.footerItem)
            return
        const anchor = list.footerItem.anchorItem
        chat.atBottom = ChatFormat.atBottom(anchor.mapToItem(list, 0, 0).y, list.height)
    }
    // Scrolls the transcript as its own wheel would, by a wheel event caught over a child.
    function scrollBy(event) {
        const step = event.pixelDelta.y !== 0 ? event.pixelDelta.y : event.angleDelta.y / 120 * 60
        const top = list.originY
        const bottom = Math.max(top, list.originY + list.contentHeight - list.height)
        list.contentY = Math.max(top, Math.min(bottom, list.contentY - step))
        chat.followingEnd = false
        chat.followIfAtEnd()
    }
    function reportPrompt(id, top) {
        if (chat.controller)
            chat.controller.railPrompts.place(id, top)
    }
    function forgetPrompt(id) {
        if (chat.controller)
            chat.controller.railPrompts.forget(id)
    }
    function jumpTo(index, id) {
        const row = controller.items.rowOf(id)
        if (row < 0)
            return
        jump.stop()
        // Before the rows are laid out: the growth that laying them out makes is not followed.
        chat.followingEnd = false
        const from = list.contentY
        // Rows not yet made stand at estimated places: the target is laid out first, then
        // measured among its real neighbours.
        list.positionViewAtIndex(row, ListView.Beginning)
        list.forceLayout()
        list.positionViewAtIndex(row, ListView.Beginning)
        const to = list.contentY
        // Only the last screen of the way is animated, over rows that now exist.
        const start = to > from ? Math.max(from, to - list.height)
                                : Math.min(from, to + list.height)
        list.contentY = start
        jump.row = row
        jump.from = start
        jump.to = to
        jump.restart()
        chat.flashId = id
        chat.focusIdx = index
        flashClear.target = id
        flashClear.restart()
    }

    // A control of the transcript reached by Tab is scrolled into sight: the reader has moved
    // away from the end (the foot's question and buttons excepted).
    Connections {
        target: chat.Window.window
        function onActiveFocusItemChanged() {
            for (let up = chat.Window.activeFocusItem; up; up = up.parent) {
                if (up === list.footerItem)
                    return
                if (up === list.contentItem) {
                    chat.followingEnd = false
                    return
                }
            }
        }
    }
    Connections {
        target: chat.controller
        // The conversation grew: its end is followed unless the reader moved away.
        function onScrollToEnd() {
            chat.keepEnd()
        }
        // A request of the person's own: the end, where it shows.
        function onRequestAdded() {
            chat.scrollToEnd()
        }
        function onConversationLoaded() {
            chat.seen = ({})
            Qt.callLater(chat.scrollToEnd)
            secondScroll.restart()
        }
    }
    Component.onCompleted: {
        Qt.callLater(chat.scrollToEnd)
        secondScroll.restart()
    }
    Timer {
        id: secondScroll
        interval: 250
        onTriggered: chat.keepEnd()
    }
    Timer {
        id: flashClear
        property string target
        interval: 1600
        onTriggered: {
            if (chat.flashId === target)
                chat.flashId = ""
        }
    }
    NumberAnimation {
        id: jump
        // The row jumped to: it ends at the top even if rows made on the way moved it.
        property int row: -1
        target: list
        property: "contentY"
        duration: 300
        easing.type: Easing.OutQuad
        onFinished: {
            if (row >= 0)
                list.positionViewAtIndex(row, ListView.Beginning)
            row = -1
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.bg
    }

    // Another conversation's rows: the bus hears once that the transcript changed.
    Connections {
        target: chat.controller ? chat.controller.items : null
        function onSwapping() {
            AccessibleSwap.begin(list)
        }
    }

    ListView {
        id: list
        objectName: "transcriptList"
        anchors.fill: parent
        model: chat.controller ? chat.controller.items : null
        spacing: 22
        boundsBehavior: Flickable.StopAtBounds
        // Enough rows either side of the view for the rail to place nearby requests.
        cacheBuffer: 800
        // No current row: a list keeps its current row made when it leaves the view, and the
        // first request, made at the top as a conversation opens, went on reporting a place
        // above the reading line from there. A new model makes the first row current again.
        currentIndex: -1
        onCurrentIndexChanged: if (currentIndex !== -1) currentIndex = -1
        // The arrows scroll the transcript (see Keys.onPressed above), not a current row.
        keyNavigationEnabled: false
        // With none of its controls in sight (an answer fills it), the transcript itself holds
        // the focus: the keys go on scrolling it, and Tab on from it (see FocusKeeper).
        readonly property bool holdsFocus: true
        Accessible.role: Accessible.List
        Accessible.name: "Conversation"
        onContentYChanged: chat.updateBottom()
        onMovementStarted: chat.followingEnd = false
        // Back at the end by the wheel or a drag: the end is followed again.
        onMovementEnded: chat.followIfAtEnd()
        // Whatever grows (a card whose size comes late included) keeps the end in view until
        // the reader scrolls away.
        onContentHeightChanged: {
            chat.updateBottom()
            if (chat.followingEnd && !jump.running)
                Qt.callLater(chat.keepEnd)
        }
        onHeightChanged: chat.updateBottom()

        // Tab reaches an answer's buttons in the order shown and scrolls them into sight.
        VisualTabOrder {
            view: list
        }

        header: Item {
            width: list.width
            // The column's 30 points of space at the top.
            height: 30 + (chat.controller && chat.controller.isEmpty ? welcome.implicitHeight + 60 : 0)
            EmptyStateView {
                id: welcome
                visible: chat.controller !== null && chat.controller.isEmpty
                x: chat.columnX
                y: 30 + 60
                width: chat.columnWidth
                hasProject: chat.controller ? chat.controller.hasProject : false
                title: chat.controller ? chat.controller.welcomeTitle : ""
                suggestions: chat.controller ? chat.controller.suggestions : []
                onSuggest: prompt => chat.controller.suggest(prompt)
            }
        }

        delegate: Item {
            id: entry

            required property int index
            required property string itemId
            required property string kind
            required property string role
            required property LiveText body
            required property var images
            required property real elapsed
            required property ToolCalls calls
            required property bool endsTranscript
            required property bool isPrompt
            required property string previewPath
            required property string runSummary
            required property int runErrors
            required property string runErrorText
            required property string runRetryText

            readonly property real viewTop: y - list.contentY
            readonly property bool streaming: chat.controller ? chat.controller.isStreaming : false
            property real rise: 0

            objectName: "item-" + itemId
            x: chat.columnX
            width: chat.columnWidth
            height: entryColumn.implicitHeight

            onViewTopChanged: if (isPrompt) chat.reportPrompt(itemId, viewTop)
            Component.onDestruction: chat.forgetPrompt(itemId)
            Component.onCompleted: {
                if (isPrompt)
                    chat.reportPrompt(itemId, viewTop)
                if (chat.seen[itemId])
                    return
                chat.seen[itemId] = true
                appear.start()
            }

            transform: Translate {
                y: entry.rise
            }
            ParallelAnimation {
                id: appear
                NumberAnimation {
                    target: entry
                    property: "opacity"
                    from: 0
                    to: 1
                    duration: 280
                    easing.type: Easing.OutQuad
                }
                NumberAnimation {
                    target: entry
                    property: "rise"
                    from: 8
                    to: 0
                    duration: 280
                    easing.type: Easing.OutQuad
                }
            }

            Column {
                id: entryColumn
                width: parent.width
                spacing: 22

                Loader {
                    width: parent.width
                    // A run's file is read the first time the transcript shows one.
                    sourceComponent: entry.kind === "toolRun" ? chat.view("ToolRunGroupView.qml")
                                                              : message
                    onLoaded: {
                        if (sourceComponent === message)
                            return
                        const run = item
                        run.calls = Qt.binding(() => entry.calls)
                        run.live = Qt.binding(() => entry.streaming && entry.endsTranscript)
                        run.errors = Qt.binding(() => entry.runErrors)
                        run.summary = Qt.binding(() => entry.runSummary)
                        run.errorText = Qt.binding(() => entry.runErrorText)
                        run.retryText = Qt.binding(() => entry.runRetryText)
                        run.inspectable = Qt.binding(() => chat.inspectable)
                        run.openPath.connect(path => chat.controller.openPath(path))
                        run.inspectTool.connect(toolId => chat.controller.inspect(toolId))
                        run.folding.connect(chat.stayAtReader)
                    }
                }
                // The page card under the latest write of a page: made afresh, with a fresh
                // page, for each path, address and workspace revision.
                Repeater {
                    id: pagePreview
                    readonly property string identity: {
                        if (entry.previewPath === "" || !chat.controller)
                            return ""
                        const url = chat.controller.previewUrl.toString()
                        return url === "" ? "" : "preview-" + entry.previewPath + "-"
                                                 + chat.controller.workspaceRevision + "|" + url
                    }
                    model: identity !== "" ? [identity] : []
                    delegate: Item {
                        objectName: "pagePreview"
                        width: entryColumn.width
                        height: card.height
                        Loader {
                            id: card
                            width: parent.width
                            Component.onCompleted: setSource(
                                "qrc:/Korvu/Composer/InlineHTMLPreview.qml", {
                                    "url": chat.controller.previewUrl,
                                    "path": entry.previewPath,
                                    "onOpenPath": path => chat.controller.openPath(path),
                                    "onPip": path => chat.controller.pip(path)
                                })
                        }
                        // The wheel over the page scrolls the transcript, as over any item of
                        // it; the page itself takes clicks and keys.
                        Item {
                            anchors.fill: card
                            WheelHandler {
                                target: null
                                onWheel: event => chat.scrollBy(event)
                            }
                        }
                    }
                }
            }

            // The light around a request jumped to from the rail.
            Rectangle {
                anchors.fill: parent
                radius: Theme.R.sm
                color: "transparent"
                border.width: 1.5
                border.color: Theme.accent
                opacity: chat.flashId === entry.itemId ? 0.5 : 0
                Behavior on opacity {
                    NumberAnimation {
                        duration: 400
                        easing.type: Easing.OutQuad
                    }
                }
            }

            Component {
                id: message
                MessageView {
                    width: entry.width
                    role: entry.role
                    body: entry.body
                    images: entry.images
                    elapsed: entry.elapsed
                    calls: entry.calls
                    live: entry.streaming && entry.endsTranscript
                    runErrors: entry.runErrors
                    runSummary: entry.runSummary
                    runErrorText: entry.runErrorText
                    runRetryText: entry.runRetryText
                    inspectable: chat.inspectable
                    canRetry: ChatFormat.canRetry(entry.role, entry.endsTranscript, entry.streaming)
                    onRetry: chat.controller.retryLast()
                    onOpenPath: path => chat.controller.openPath(path)
                    onInspectTool: toolId => chat.controller.inspect(toolId)
                    onFolding: chat.stayAtReader()
                }
            }
        }

        footer: Item {
            id: foot

            readonly property Item anchorItem: bottomAnchor
            readonly property Item questionCard: statusLoader.item
                                                 && statusLoader.item.objectName === "questionCard"
                                                 ? statusLoader.item : null
            readonly property string statusSlot: chat.controller ? chat.controller.statusSlot : ""
            readonly property string actionSlot: chat.controller ? chat.controller.actionSlot : ""

            width: list.width
            height: footColumn.implicitHeight
            // The status line giving way to the done line, a question or a button changes the
            // foot's height: the end stays in view when it was followed.
            onHeightChanged: if (chat.followingEnd) Qt.callLater(chat.keepEnd)

            Column {
                id: footColumn
                x: chat.columnX
                width: chat.columnWidth
                topPadding: 22
                // The column's 44 points of space at the bottom, or room to stand above the
                // floating page.
                bottomPadding: Math.max(44, chat.floatingCover + 16)
                spacing: 22

                Loader {
                    id: statusLoader
                    objectName: "statusSlot"
                    width: parent.width
                    active: foot.statusSlot !== ""
                    visible: active
                    // The question card's and the status line's files are read the first time
                    // one shows.
                    sourceComponent: foot.statusSlot === "question"
                                     ? chat.view("QuestionCardView.qml")
                                     : foot.statusSlot === "status"
                                       ? chat.view("StatusLineView.qml")
                                       : foot.statusSlot === "failed" ? failedLine : doneLine
                    // By the view made: the slot may have moved on before this binding did.
                    onLoaded: {
                        if (sourceComponent === chat.views["QuestionCardView.qml"])
                            foot.ask(item)
                        else if (sourceComponent === chat.views["StatusLineView.qml"])
                            foot.showStatus(item)
                    }
                }
                Loader {
                    objectName: "actionSlot"
                    active: foot.actionSlot !== ""
                    visible: active
                    sourceComponent: ActionButton {
                        id: action
                        objectName: "action-" + foot.actionSlot
                        // Running the plan is approving it: no key within its guard.
                        approves: foot.actionSlot === "plan"
                        onApprovesChanged: if (approves) KeyPresses.guard(action)
                        Component.onCompleted: if (approves) KeyPresses.guard(action)
                        symbol: foot.actionSlot === "plan" ? "play.circle"
                              : foot.actionSlot === "escalation" ? "arrow.up.circle"
                                                                 : "arrow.turn.down.right"
                        symbolSize: foot.actionSlot === "continue" ? 10 : 11
                        label: foot.actionSlot === "plan" ? "Executer le plan"
                             : foot.actionSlot === "escalation" ? chat.controller.escalationLabel
                                                                : "Continuer la tache"
                        help: foot.actionSlot === "plan"
                              ? "Rien n'a ete modifie : l'execution ne commence qu'avec ce clic. Pour ajuster le plan, reponds simplement dans la conversation."
                              : foot.actionSlot === "escalation" ? "Le modele ne change JAMAIS sans ce clic"
                                                                 : "Reprend la construction : fichiers restants, verification, lancement"
                        onActivated: {
                            if (foot.actionSlot === "plan")
                                chat.controller.approvePlan()
                            else if (foot.actionSlot === "escalation")
                                chat.controller.acceptEscalation()
                            else
                                chat.controller.continueTask()
                        }
                    }
                }
                Item {
                    id: bottomAnchor
                    objectName: "bottomAnchor"
                    width: parent.width
                    height: 8
                }
            }

            readonly property var asked: chat.controller ? chat.controller.question : ({})
            // A new question starts from its recommended option.
            onAskedChanged: {
                const card = statusLoader.item
                if (card && card.objectName === "questionCard")
                    card.selected = foot.asked.initial !== undefined ? foot.asked.initial : []
            }
            function ask(card) {
                card.objectName = "questionCard"
                card.text = Qt.binding(() => foot.asked.text !== undefined ? foot.asked.text : "")
                card.options = Qt.binding(() => foot.asked.options !== undefined
                                                ? foot.asked.options : [])
                card.optionCount = Qt.binding(() => foot.asked.optionCount !== undefined
                                                    ? foot.asked.optionCount : 0)
                card.recommended = Qt.binding(() => foot.asked.recommended !== undefined
                                                    ? foot.asked.recommended : -1)
                card.multiple = Qt.binding(() => foot.asked.multiple === true)
                card.selected = foot.asked.initial !== undefined ? foot.asked.initial : []
                card.answer.connect(chosen => chat.controller.answerQuestion(chosen))
                // Keys being typed in a field stay there; otherwise the card takes the focus,
                // and Tab goes on to its options.
                if (!card.typing(card.Window.activeFocusItem))
                    card.forceActiveFocus()
                // A waiting question is always brought into view.
                Qt.callLater(chat.scrollToEnd)
            }
            function showStatus(line) {
                line.objectName = "statusLine"
                line.text = Qt.binding(() => chat.controller ? chat.controller.statusLine : "")
                line.startedAt = Qt.binding(() => chat.controller ? chat.controller.stepStartedAt
                                                                  : undefined)
                line.chars = Qt.binding(() => chat.controller ? chat.controller.streamedChars : 0)
            }
            // The turn ended but something was not kept: said until the user acts, never
            // "Termine".
            Component {
                id: failedLine
                Row {
                    objectName: "failedLine"
                    width: parent ? parent.width : 0
                    spacing: 6
                    // Said as it shows, as every refusal and warning of the window is.
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: TextBounds.name("[echec] " + failure.text)
                    PlainText {
                        text: "[echec]"
                        font.family: "monospace"
                        font.pixelSize: 10
                        font.weight: Font.Medium
                        color: Theme.danger
                        Accessible.ignored: true
                    }
                    PlainText {
                        id: failure
                        objectName: "failureText"
                        width: parent.width - 56
                        text: chat.controller ? chat.controller.turnFailure : ""
                        wrapMode: Text.Wrap
                        font.family: "monospace"
                        font.pixelSize: 10
                        color: Theme.danger
                        Accessible.ignored: true
                    }
                }
            }
            Component {
                id: doneLine
                Row {
                    objectName: "doneLine"
                    spacing: 6
                    PlainText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "[ok]"
                        font.family: "monospace"
                        font.pixelSize: 10
                        font.weight: Font.Medium
                        color: Theme.accent
                    }
                    PlainText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Termine"
                        font.family: "monospace"
                        font.pixelSize: 10
                        color: Theme.textTertiary
                    }
                }
            }
        }
    }

    // Around the transcript while it holds the focus itself.
    FocusRing {
        control: list
        anchors.fill: list
        anchors.margins: 0
        radius: 0
    }

    ThreadRail {
        anchors.right: parent.right
        anchors.rightMargin: 14
        y: 96
        height: Math.max(0, parent.height - 192)
        width: 22
        prompts: chat.controller ? chat.controller.railPrompts : null
        geometry: chat.controller ? chat.controller.rail : ({})
        current: chat.currentPrompt
        onJump: (index, promptId) => chat.jumpTo(index, promptId)
    }

    // Over a conversation whose file could not be read: said, with where its old messages are,
    // above the welcome screen or the new messages alike.
    Rectangle {
        id: damagedLine
        objectName: "damagedLine"
        visible: notice.text !== ""
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(chat.columnOuter - 32, parent.width)
        height: visible ? noticeRow.implicitHeight + 12 : 0
        color: Theme.panel
        border.color: Theme.danger
        radius: Theme.R.sm
        Accessible.role: Accessible.AlertMessage
        Accessible.name: TextBounds.name("[echec] " + notice.text)
        Row {
            id: noticeRow
            x: 8
            y: 6
            width: parent.width - 16
            spacing: 6
            PlainText {
                text: "[echec]"
                font.family: "monospace"
                font.pixelSize: 10
                font.weight: Font.Medium
                color: Theme.danger
                Accessible.ignored: true
            }
            PlainText {
                id: notice
                objectName: "damagedText"
                width: parent.width - 56
                text: chat.controller ? chat.controller.damagedNotice : ""
                wrapMode: Text.WrapAnywhere
                font.family: "monospace"
                font.pixelSize: 10
                color: Theme.danger
                Accessible.ignored: true
            }
        }
    }

    // Made, and its file read, while the conversation has a plan: most have none.
    Loader {
        anchors.top: damagedLine.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(520, parent.width)
        active: chat.controller !== null && chat.controller.plan.steps !== undefined
                && chat.controller.plan.steps.length > 0
        source: Qt.resolvedUrl("PlanBanner.qml")
        onLoaded: {
            item.plan = Qt.binding(() => chat.controller ? chat.controller.plan : ({}))
            item.expanded = Qt.binding(() => chat.planExpanded)
            item.toggle.connect(() => chat.planExpanded = !chat.planExpanded)
        }
    }
}
