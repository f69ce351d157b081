import QtQuick
import QtQuick.Templates as T
import Korvu.Controls
import Korvu.Composer

// The composer at the foot of the conversation: the attachments, the info strip, and the card
// with the text field, the send button and the row of mode, model, autonomy, attach and mission
// controls. Return sends, Shift+Return adds a line, Escape stops the running turn.
Item {
    id: composer

    property ComposerController controller: null
    // The window's state that the composer follows.
    property string projectId
    property string mode: "agent"
    property var availableModels: []

    readonly property bool hasProject: controller !== null && controller.hasProject
    readonly property bool focused: field.activeFocus

    // The mode menu's choice, for the owner of the window's mode.
    signal modeChosen(string mode)

    function focusField() {
        field.forceActiveFocus()
    }

    implicitHeight: column.implicitHeight

    Binding {
        target: composer.controller
        property: "projectId"
        value: composer.projectId
        when: composer.controller !== null
    }
    Binding {
        target: composer.controller
        property: "mode"
        value: composer.mode
        when: composer.controller !== null
    }
    Binding {
        target: composer.controller
        property: "availableModels"
        value: composer.availableModels
        when: composer.controller !== null
    }
    Connections {
        target: composer.controller
        function onModeChosen(mode) {
            composer.modeChosen(mode)
        }
        function onFocusRequested() {
            field.forceActiveFocus()
        }
    }
    Component.onCompleted: field.forceActiveFocus()

    // Escape from anywhere in the composer stops the running turn.
    Keys.onEscapePressed: event => {
        if (composer.controller && composer.controller.isStreaming) {
            composer.controller.escape()
            event.accepted = true
        } else {
            event.accepted = false
        }
    }

    Column {
        id: column
        width: parent.width

        // Made, and its file read, with the first attachment.
        Loader {
            objectName: "attachmentStrip"
            width: parent.width
            active: composer.controller !== null && composer.controller.attachments.count > 0
            visible: active
            height: item && visible ? item.implicitHeight : 0
            source: Qt.resolvedUrl("AttachmentStrip.qml")
            onLoaded: item.controller = Qt.binding(() => composer.controller)
        }
        // Made, and its file read, while it has something to say.
        Loader {
            id: strip
            objectName: "infoStrip"
            width: parent.width
            active: composer.controller !== null && composer.controller.stripKind !== ""
            visible: active
            height: item && visible ? item.implicitHeight : 0
            source: Qt.resolvedUrl("InfoStrip.qml")
            onLoaded: item.controller = Qt.binding(() => composer.controller)
        }
        // The card, which overlaps the strip's lower 18 points.
        Item {
            id: cardArea
            width: parent.width
            height: card.height + 6 + 16 - (strip.visible ? 18 : 0)

            Item {
                id: card
                objectName: "composerCard"
                x: 24
                y: strip.visible ? -18 + 6 : 6
                width: parent.width - 48
                height: cardColumn.implicitHeight + 20

                CardBackground {
                    anchors.fill: parent
                    radius: Theme.R.xl
                    fill: Theme.surface
                }
                Rectangle {
                    objectName: "cardBorder"
                    anchors.fill: parent
                    radius: Theme.R.xl
                    color: "transparent"
                    border.color: field.activeFocus ? Qt.rgba(Theme.accent.r, Theme.accent.g,
                                                              Theme.accent.b, 0.4) : Theme.border
                }
                Column {
                    id: cardColumn
                    x: 12
                    y: 10
                    width: parent.width - 24
                    spacing: 8

                    // The text row.
                    Row {
                        width: parent.width
                        spacing: 8
                        Item {
                            id: textBox
                            width: parent.width - 8 - send.width
                            // The text's height, or the placeholder's, at most ten lines. The
                            // text is measured where it is laid out: a copy of a long text laid
                            // out again at each key made typing crawl.
                            height: Math.max(22, Math.min(field.length > 0 ? field.contentHeight
                                                                           : placeholder.implicitHeight,
                                                          tenLines.implicitHeight))
                            PlainText {
                                id: tenLines
                                text: "\n\n\n\n\n\n\n\n\n"
                                font: field.font
                                visible: false
                                Accessible.ignored: true
                            }
                            Flickable {
                                id: flick
                                anchors.fill: parent
                                contentWidth: width
                                contentHeight: field.height
                                clip: true
                                boundsBehavior: Flickable.StopAtBounds
                                interactive: contentHeight > height
                                function keepCursorInView(r) {
                                    if (contentY >= r.y)
                                        contentY = r.y
                                    else if (contentY + height <= r.y + r.height)
                                        contentY = r.y + r.height - height
                                }
                                T.TextArea {
                                    id: field
                                    objectName: "composerField"
                                    width: flick.width
                                    // The template leaves its height to the style: it is the
                                    // text's.
                                    height: contentHeight
                                    padding: 0
                                    textFormat: TextEdit.PlainText
                                    wrapMode: TextEdit.Wrap
                                    font.pixelSize: 14
                                    // A long text is laid out again whole at each key: past 50,000
                                    // characters, scripts that read without shaping (Latin among
                                    // them) are drawn unshaped, which halves what a key costs.
                                    // A text holding a script that needs shaping (Arabic,
                                    // Indic scripts, marks) is shaped still.
                                    // A paste's length counts before the text goes in: a
                                    // long text laid out shaped, then again unshaped once in,
                                    // held the window.
                                    font.preferShaping: length + incoming <= 50000
                                                        || TypedText.needsShaping(field)
                                    // The length of a paste about to go in.
                                    property int incoming: 0
                                    // A paste goes in as one edit, its length known first.
                                    function pasteClipboard() {
                                        const pasted = TypedText.clipboardText()
                                        if (pasted.length === 0)
                                            return
                                        incoming = pasted.length
                                        TypedText.replaceSelection(field, pasted)
                                        incoming = 0
                                    }
                                    color: Theme.text
                                    selectionColor: Theme.accentSoft
                                    selectedTextColor: Theme.text
                                    enabled: composer.hasProject
                                    placeholderText: composer.controller ? composer.controller.placeholder : ""
                                    placeholderTextColor: Theme.textTertiary
                                    // The text goes out as typed (see TypedText), no-break
                                    // spaces included; the controller's text is shown here
                                    // only when it is not already the field's.
                                    onTextChanged: {
                                        if (!composer.controller)
                                            return
                                        // The controller's change comes back from the field's
                                        // own: the text is not read again.
                                        giving = true
                                        composer.controller.inputText = TypedText.of(field)
                                        giving = false
                                    }
                                    property bool giving: false
                                    readonly property var shownController: composer.controller
                                    function showInput() {
                                        if (giving)
                                            return
                                        const wanted = composer.controller ? composer.controller.inputText : ""
                                        if (wanted !== TypedText.of(field))
                                            field.text = wanted
                                    }
                                    onShownControllerChanged: showInput()
                                    Component.onCompleted: showInput()
                                    Connections {
                                        target: composer.controller
                                        function onInputTextChanged() {
                                            field.showInput()
                                        }
                                    }
                                    activeFocusOnTab: true
                                    Accessible.role: Accessible.EditableText
                                    Accessible.name: placeholderText
                                    onCursorRectangleChanged: flick.keepCursorInView(cursorRectangle)
                                    // Tab moves on to the next control, as in every field.
                                    Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                                    Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                                    // The field keeps Return for itself, even where a shortcut
                                    // of the window would take it.
                                    Keys.onShortcutOverride: event => {
                                        event.accepted = event.key === Qt.Key_Return
                                                         || event.key === Qt.Key_Enter
                                    }
                                    Keys.onPressed: event => {
                                        if (event.matches(StandardKey.Paste)
                                                || (event.key === Qt.Key_Insert
                                                    && event.modifiers === Qt.ShiftModifier)) {
                                            field.pasteClipboard()
                                            event.accepted = true
                                            return
                                        }
                                        if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                                                && !(event.modifiers & Qt.ShiftModifier)) {
                                            composer.controller.send()
                                            event.accepted = true
                                        }
                                    }
                                    // Its text, as much of it as is in sight: the field
                                    // drew a long paragraph whole at each key.
                                    FieldTextView {
                                        objectName: "fieldText"
                                        field: field
                                        y: Math.max(0, Math.min(flick.contentY,
                                                                field.height - height))
                                        width: field.width
                                        height: Math.min(field.height, flick.height)
                                    }
                                    // The ring shows when the keyboard brought the focus here.
                                    FocusRing {
                                        anchors.margins: -4
                                        control: Item {
                                            readonly property bool visualFocus: field.activeFocus
                                                && (field.focusReason === Qt.TabFocusReason
                                                    || field.focusReason === Qt.BacktabFocusReason)
                                        }
                                    }
                                    // The placeholder shows while the text is empty, disabled or
                                    // not.
                                    PlainText {
                                        id: placeholder
                                        objectName: "placeholder"
                                        width: parent.width
                                        visible: field.length === 0 && field.preeditText === ""
                                        text: field.placeholderText
                                        font: field.font
                                        color: Theme.textTertiary
                                        wrapMode: Text.Wrap
                                        maximumLineCount: 10
                                        Accessible.ignored: true
                                    }
                                }
                            }
                        }
                        SendButton {
                            id: send
                            objectName: "sendButton"
                            controller: composer.controller
                        }
                    }

                    // The control row.
                    Item {
                        width: parent.width
                        height: controls.implicitHeight
                        Row {
                            id: controls
                            spacing: 6
                            PillButton {
                                id: modeButton
                                objectName: "modeButton"
                                anchors.verticalCenter: parent.verticalCenter
                                icon: composer.controller ? composer.controller.modeSymbol : ""
                                text: composer.controller ? composer.controller.modeLabel : ""
                                active: composer.controller !== null
                                        && composer.controller.mode === "agent"
                                help: "Agent code et execute · Dialogue discute · Capture analyse l'ecran · Terminal lance une commande"
                                action: () => modeMenu.open()
                                menuOpen: modeMenu.shown
                                DeferredPopover {
                                    id: modeMenu
                                    source: Qt.resolvedUrl("ModeMenu.qml")
                                    onLoaded: item.controller = Qt.binding(
                                                  () => composer.controller)
                                }
                            }
                            PillButton {
                                objectName: "modelButton"
                                anchors.verticalCenter: parent.verticalCenter
                                icon: composer.controller ? composer.controller.modelIcon : "cpu"
                                text: composer.controller ? composer.controller.modelTitle : ""
                                help: "Korvu Cloud, ou les modèles locaux de cet ordinateur"
                                action: () => modelMenu.toggle()
                                menuOpen: modelMenu.shown
                                DeferredPopover {
                                    id: modelMenu
                                    source: Qt.resolvedUrl("ModelMenu.qml")
                                    onLoaded: item.controller = Qt.binding(
                                                  () => composer.controller)
                                }
                            }
                            PillButton {
                                objectName: "autonomyButton"
                                anchors.verticalCenter: parent.verticalCenter
                                icon: composer.controller ? composer.controller.autonomyIcon : ""
                                text: composer.controller ? composer.controller.autonomyTitle : ""
                                active: composer.controller !== null && composer.controller.autonomyActive
                                tint: composer.controller && composer.controller.autonomyWarning
                                      ? Theme.warning : Theme.accent
                                help: "Choisir comment l'agent travaille : demander avant d'agir, tout faire seul, ou proposer un plan d'abord."
                                action: () => autonomyPicker.toggle()
                                menuOpen: autonomyPicker.shown
                                DeferredPopover {
                                    id: autonomyPicker
                                    source: Qt.resolvedUrl("AutonomyPicker.qml")
                                    onLoaded: item.controller = Qt.binding(
                                                  () => composer.controller)
                                }
                            }
                            IconButton {
                                objectName: "attachButton"
                                anchors.verticalCenter: parent.verticalCenter
                                systemName: "photo"
                                size: 12
                                side: 26
                                help: "Joindre une image"
                                action: () => chooser.open()
                            }
                            IconButton {
                                objectName: "missionButton"
                                anchors.verticalCenter: parent.verticalCenter
                                systemName: "tray.and.arrow.down"
                                size: 12
                                side: 26
                                enabled: composer.controller !== null
                                         && composer.controller.missionEnabled
                                // Dimmed in its colour, not by opacity: a translucent icon would
                                // be drawn by a material of its own.
                                tint: enabled ? Theme.textSecondary
                                              : Qt.alpha(Theme.textSecondary, 0.35)
                                help: "Envoyer en mission : l'agent s'en charge en arriere-plan, tu es notifie a la fin"
                                action: () => composer.controller.sendAsMission()
                            }
                        }
                        // The key hint: the longest text that fits what is left of the row.
                        PlainText {
                            id: hint
                            objectName: "keyHint"
                            readonly property real room: parent.width - controls.implicitWidth - 6
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            text: !composer.hasProject ? "Selectionne un projet"
                                  : longHint.width <= room ? longHint.text
                                  : shortHint.width <= room ? shortHint.text : ""
                            font.family: composer.hasProject ? "monospace" : Qt.application.font.family
                            font.pixelSize: composer.hasProject ? 9.5 : 10
                            color: Theme.textTertiary
                            opacity: composer.hasProject ? 0.7 : 1
                            maximumLineCount: 1
                            wrapMode: Text.NoWrap
                            TextMetrics {
                                id: longHint
                                font.family: "monospace"
                                font.pixelSize: 10
                                text: "⏎ envoyer · ⇧⏎ nouvelle ligne"
                            }
                            TextMetrics {
                                id: shortHint
                                font.family: "monospace"
                                font.pixelSize: 10
                                text: "⏎ envoyer"
                            }
                        }
                    }
                }
            }
        }
    }

    // Files dropped on the composer are attached; the overlay shows while they hover.
    DropArea {
        id: drop
        anchors.fill: parent
        keys: ["text/uri-list"]
        onDropped: event => {
            composer.controller.attach(event.urls)
            event.acceptProposedAction()
        }
    }
    Rectangle {
        objectName: "dropOverlay"
        visible: drop.containsDrag
        x: 22
        width: parent.width - 44
        height: parent.height - 14
        radius: Theme.R.xl
        color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.06)
        border.color: Theme.accent
        border.width: 2
        PlainText {
            anchors.centerIn: parent
            text: "Depose la video, l'image ou le document ici"
            font.pixelSize: 12
            font.weight: Font.Medium
            color: Theme.accent
        }
    }

    // A menu of a button, made (and its file read) the first time the button opens it, above
    // the button as before.
    component DeferredPopover: Loader {
        readonly property bool shown: item !== null && item.visible
        active: false
        function open() {
            active = true
            item.open()
        }
        function toggle() {
            if (item && item.visible)
                item.close()
            else
                open()
        }
    }

    PickerLoader {
        id: chooser
        objectName: "attachChooser"
        title: "Joindre des fichiers"
        // Any file can be attached: every file shows until a narrower filter is chosen.
        nameFilters: ["Tous les fichiers (*)",
            "Images, videos, sons, PDF et textes (*.png *.jpg *.jpeg *.gif *.webp *.heic *.bmp *.tiff *.tif *.mp4 *.mov *.m4v *.avi *.webm *.mkv *.mp3 *.m4a *.wav *.aac *.flac *.aiff *.pdf *.txt *.md)"]
        onPicked: urls => composer.controller.attach(urls)
    }
}
