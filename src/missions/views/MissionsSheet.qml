import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Korvu.Controls
import Korvu.Missions

// The missions sheet: a header with the live dots and the clear button, the form that queues a
// new mission, and the list of the queue's missions. The form starts afresh each time the sheet
// shows.
Item {
    id: sheet

    property MissionsSheetController controller: null

    signal closeRequested

    implicitWidth: 560
    implicitHeight: 620
    width: 560
    height: 620

    // "Ajouter" judges the moment the date field shows, though the field was never left; a
    // moment that does not exist queues nothing, the field keeps it and the line under it says
    // why, to be mended.
    function add() {
        if (!controller.addShowing(dateField.text) && controller.addEnabled
                && controller.scheduleEnabled)
            dateField.forceActiveFocus()
    }

    onVisibleChanged: if (visible && controller)
                          controller.reset()
    Connections {
        target: sheet.controller
        function onDismissRequested() {
            sheet.closeRequested()
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.panel
        radius: Theme.R.lg
    }

    Column {
        anchors.fill: parent

        // Header
        Item {
            width: parent.width
            height: headerRow.implicitHeight + 32
            Row {
                id: headerRow
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "tray.full"
                    pointSize: 13
                    color: Theme.accent
                }
                PlainText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Missions"
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                }
                Item {
                    visible: sheet.controller !== null && sheet.controller.isWorking
                    anchors.verticalCenter: parent.verticalCenter
                    width: dots.width + 4
                    height: dots.height
                    ActivityDots {
                        id: dots
                        objectName: "queueDots"
                        x: 4
                    }
                }
            }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                Item {
                    id: clearButton
                    objectName: "removeFinished"
                    visible: sheet.controller !== null && sheet.controller.hasFinished
                    anchors.verticalCenter: parent.verticalCenter
                    width: clearLabel.implicitWidth
                    height: clearLabel.implicitHeight + 6
                    activeFocusOnTab: true
                    Accessible.role: Accessible.Button
                    Accessible.name: clearLabel.text
                    Accessible.onPressAction: sheet.controller.removeFinished()
                    Keys.onSpacePressed: sheet.controller.removeFinished()
                    Keys.onReturnPressed: sheet.controller.removeFinished()
                    PlainText {
                        id: clearLabel
                        anchors.centerIn: parent
                        text: "Retirer les terminees"
                        font.pixelSize: 11
                        color: clearHover.hovered ? Theme.text : Theme.textSecondary
                        Accessible.ignored: true
                    }
                    HoverHandler {
                        id: clearHover
                        cursorShape: Qt.PointingHandCursor
                    }
                    TapHandler {
                        onTapped: sheet.controller.removeFinished()
                    }
                    FocusRing {}
                }
                IconButton {
                    objectName: "closeSheet"
                    anchors.verticalCenter: parent.verticalCenter
                    systemName: "xmark"
                    size: 11
                    side: 24
                    help: "Fermer"
                    action: () => sheet.closeRequested()
                }
            }
        }
        Rectangle {
            width: parent.width
            height: 1
            color: Theme.border
        }

        // The form
        Column {
            id: form
            x: 16
            width: parent.width - 32
            topPadding: 12
            bottomPadding: 12
            spacing: 8

            Row {
                spacing: 8
                height: Math.max(projectButton.height, scheduleSwitch.height)
                PillButton {
                    id: projectButton
                    objectName: "projectMenuButton"
                    anchors.verticalCenter: parent.verticalCenter
                    icon: "folder"
                    text: sheet.controller ? sheet.controller.projectText : "Projet…"
                    active: sheet.controller !== null && sheet.controller.projectActive
                    action: () => projectMenu.popupBelow(projectButton)
                    DeferredMenu {
                        id: projectMenu
                        sourceComponent: ThemedMenu {
                            id: projectEntries
                            objectName: "projectMenu"
                            title: "Projet"
                            Instantiator {
                                model: sheet.controller ? sheet.controller.projects : []
                                delegate: ThemedMenuItem {
                                    required property var modelData
                                    objectName: "project:" + modelData.id
                                    text: modelData.name
                                    Accessible.onPressAction: if (enabled) clicked()
                                    onTriggered: sheet.controller.chooseProject(modelData.id)
                                }
                                onObjectAdded: (index, object) => projectEntries.insertItem(index,
                                                                                           object)
                                onObjectRemoved: (index, object) => projectEntries.removeItem(
                                                     object)
                            }
                        }
                    }
                }
                CheckBox {
                    id: scheduleSwitch
                    objectName: "scheduleSwitch"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Programmer"
                    padding: 2
                    checked: sheet.controller !== null && sheet.controller.scheduleEnabled
                    onToggled: sheet.controller.scheduleEnabled = checked
                    Accessible.name: text
                    Accessible.onPressAction: if (enabled) {
                        toggle()
                        toggled()
                    }
                    indicator: Rectangle {
                        x: scheduleSwitch.leftPadding
                        anchors.verticalCenter: parent.verticalCenter
                        width: 14
                        height: 14
                        radius: 4
                        color: scheduleSwitch.checked ? Theme.accent : Theme.surface
                        border.color: scheduleSwitch.checked ? Theme.accent : Theme.borderStrong
                        SymbolIcon {
                            anchors.centerIn: parent
                            visible: scheduleSwitch.checked
                            name: "checkmark"
                            pointSize: 9
                            color: Theme.bg
                        }
                    }
                    contentItem: PlainText {
                        leftPadding: scheduleSwitch.indicator.width + 6
                        text: scheduleSwitch.text
                        font.pixelSize: 11
                        color: Theme.textSecondary
                        verticalAlignment: Text.AlignVCenter
                        Accessible.ignored: true
                    }
                }
                T.TextField {
                    id: dateField
                    objectName: "scheduleDate"
                    visible: scheduleSwitch.checked
                    anchors.verticalCenter: parent.verticalCenter
                    width: 132
                    height: 24
                    leftPadding: 8
                    rightPadding: 8
                    verticalAlignment: TextInput.AlignVCenter
                    font.family: "monospace"
                    font.pixelSize: 11
                    color: Theme.text
                    selectionColor: Theme.accentSoft
                    text: sheet.controller ? sheet.controller.scheduleText : ""
                    inputMask: "99/99/9999 99:99"
                    Accessible.role: Accessible.EditableText
                    Accessible.name: "Date et heure de la mission"
                    onEditingFinished: sheet.controller.setScheduleText(text)
                    background: Rectangle {
                        radius: Theme.R.sm
                        color: Theme.surface
                        border.color: dateField.activeFocus ? Theme.accent : Theme.border
                    }
                }
                PillButton {
                    id: recurrenceButton
                    objectName: "recurrenceButton"
                    visible: scheduleSwitch.checked
                    anchors.verticalCenter: parent.verticalCenter
                    icon: "repeat"
                    text: sheet.controller ? sheet.controller.recurrenceText : "Une fois"
                    active: sheet.controller !== null && sheet.controller.recurrence !== ""
                    help: "La mission se re-programme toute seule apres chaque execution"
                    action: () => recurrenceMenu.popupBelow(recurrenceButton)
                    DeferredMenu {
                        id: recurrenceMenu
                        sourceComponent: ThemedMenu {
                            objectName: "recurrenceMenu"
                            title: "Recurrence"
                            Repeater {
                                model: [{
                                        "raw": "",
                                        "text": "Une fois"
                                    }, {
                                        "raw": "quotidienne",
                                        "text": "Chaque jour"
                                    }, {
                                        "raw": "hebdomadaire",
                                        "text": "Chaque semaine"
                                    }]
                                delegate: ThemedMenuItem {
                                    required property var modelData
                                    objectName: "recurrence:" + modelData.raw
                                    text: modelData.text
                                    Accessible.onPressAction: if (enabled) clicked()
                                    onTriggered: sheet.controller.recurrence = modelData.raw
                                }
                            }
                        }
                    }
                }
            }

            FailureLine {
                objectName: "scheduleError"
                width: form.width
                visible: scheduleSwitch.checked && text !== ""
                text: sheet.controller ? sheet.controller.scheduleError : ""
            }

            // The prompt card
            Item {
                width: form.width
                height: promptRow.implicitHeight + 20
                CardBackground {
                    anchors.fill: parent
                    radius: Theme.R.md
                    fill: Theme.surface
                    stroke: Theme.border
                }
                Row {
                    id: promptRow
                    x: 10
                    y: 10
                    width: parent.width - 20
                    spacing: 8
                    Item {
                        width: promptRow.width - 8 - addButton.width
                        height: Math.max(promptMeasure.implicitHeight, addButton.height)
                        anchors.bottom: parent.bottom
                        PlainText {
                            id: promptMeasure
                            width: parent.width
                            text: promptField.text !== "" ? promptField.text : " "
                            font: promptField.font
                            wrapMode: Text.Wrap
                            maximumLineCount: 4
                            opacity: 0
                            Accessible.ignored: true
                        }
                        Flickable {
                            id: promptFlick
                            anchors.fill: parent
                            contentWidth: width
                            contentHeight: promptField.height
                            clip: true
                            boundsBehavior: Flickable.StopAtBounds
                            T.TextArea {
                                id: promptField
                                objectName: "missionPrompt"
                                width: promptFlick.width
                                height: contentHeight
                                padding: 0
                                textFormat: TextEdit.PlainText
                                wrapMode: TextEdit.Wrap
                                font.pixelSize: 13
                                color: Theme.text
                                selectionColor: Theme.accentSoft
                                placeholderText: "Que doit faire l'agent pendant ton absence ?"
                                // The text goes out as typed (see TypedText), no-break
                                // spaces included; the controller's text is shown here only
                                // when it is not already the field's.
                                onTextChanged: if (sheet.controller)
                                                   sheet.controller.newPrompt = TypedText.of(promptField)
                                readonly property var shownController: sheet.controller
                                function showPrompt() {
                                    const wanted = sheet.controller ? sheet.controller.newPrompt : ""
                                    if (wanted !== TypedText.of(promptField))
                                        promptField.text = wanted
                                }
                                onShownControllerChanged: showPrompt()
                                Component.onCompleted: showPrompt()
                                Connections {
                                    target: sheet.controller
                                    function onFormChanged() {
                                        promptField.showPrompt()
                                    }
                                }
                                activeFocusOnTab: true
                                Accessible.role: Accessible.EditableText
                                Accessible.name: placeholderText
                                // Tab moves on, as in every field of the window.
                                Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                                Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                                onCursorRectangleChanged: {
                                    if (promptFlick.contentY > cursorRectangle.y)
                                        promptFlick.contentY = cursorRectangle.y
                                    else if (promptFlick.contentY + promptFlick.height
                                             < cursorRectangle.y + cursorRectangle.height)
                                        promptFlick.contentY = cursorRectangle.y
                                                + cursorRectangle.height - promptFlick.height
                                }
                                FocusRing {
                                    anchors.margins: -4
                                    control: Item {
                                        readonly property bool visualFocus: promptField.activeFocus
                                            && (promptField.focusReason === Qt.TabFocusReason
                                                || promptField.focusReason === Qt.BacktabFocusReason)
                                    }
                                }
                                PlainText {
                                    width: parent.width
                                    visible: promptField.text === ""
                                    text: promptField.placeholderText
                                    font: promptField.font
                                    color: Theme.textTertiary
                                    Accessible.ignored: true
                                }
                            }
                        }
                    }
                    Item {
                        id: addButton
                        objectName: "addMission"
                        anchors.bottom: parent.bottom
                        width: addLabel.implicitWidth + 24
                        height: addLabel.implicitHeight + 12
                        enabled: sheet.controller !== null && sheet.controller.addEnabled
                        opacity: enabled ? 1 : 0.4
                        activeFocusOnTab: true
                        Accessible.role: Accessible.Button
                        Accessible.name: "Ajouter"
                        Accessible.onPressAction: sheet.add()
                        Keys.onSpacePressed: sheet.add()
                        Keys.onReturnPressed: sheet.add()
                        Rectangle {
                            anchors.fill: parent
                            radius: height / 2
                            color: Theme.accent
                        }
                        PlainText {
                            id: addLabel
                            anchors.centerIn: parent
                            text: "Ajouter"
                            font.pixelSize: 12
                            font.weight: Font.Medium
                            color: Theme.bg
                            Accessible.ignored: true
                        }
                        HoverHandler {
                            cursorShape: Qt.PointingHandCursor
                        }
                        TapHandler {
                            onTapped: sheet.add()
                        }
                        FocusRing {
                            radius: height / 2 + 2
                        }
                    }
                }
            }
            FailureLine {
                objectName: "missionsFileNotice"
                width: form.width
                text: sheet.controller ? sheet.controller.fileNotice : ""
                color: Theme.warning
            }
            FailureLine {
                objectName: "missionsNotice"
                width: form.width
                text: sheet.controller ? sheet.controller.notice : ""
                color: Theme.warning
            }
            PlainText {
                width: form.width
                text: "Les missions s'executent en mode Auto, une a la fois, meme app fermee au premier plan. Un instantane est pris avant chacune : tout est annulable."
                font.pixelSize: 10
                color: Theme.textTertiary
                wrapMode: Text.Wrap
            }
        }
        Rectangle {
            width: parent.width
            height: 1
            color: Theme.border
        }

        // The list
        Item {
            width: parent.width
            height: sheet.height - y

            Column {
                objectName: "noMission"
                visible: sheet.controller === null || sheet.controller.missions.count === 0
                anchors.centerIn: parent
                spacing: 8
                SymbolIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "tray"
                    pointSize: 22
                    color: Theme.textTertiary
                    opacity: 0.5
                }
                PlainText {
                    text: "Aucune mission. Ajoute du travail, ferme le panneau, reviens plus tard."
                    font.pixelSize: 12
                    color: Theme.textTertiary
                }
            }
            ListView {
                id: list
                objectName: "missionList"
                visible: !noMissionVisible
                readonly property bool noMissionVisible: sheet.controller === null
                                                         || sheet.controller.missions.count === 0
                anchors.fill: parent
                anchors.margins: 12
                spacing: 8
                clip: true
                model: sheet.controller ? sheet.controller.missions : null
                ScrollBar.vertical: ScrollBar {
                    policy: ScrollBar.AsNeeded
                }
                // One stop of Tab; the arrows go from row to row.
                OneTabStop {
                    view: list
                }
                delegate: MissionRow {
                    objectName: "mission:" + missionId
                    width: list.width
                    onOpenRequested: sheet.controller.open(missionId)
                    onRetryRequested: sheet.controller.retry(missionId)
                    onDeleteRequested: sheet.controller.remove(missionId)
                }
            }
        }
    }

    // A menu of a button, made the first time the button opens it: the project menu holds an
    // entry for each project, which the sheet's first opening need not make.
    component DeferredMenu: Loader {
        active: false
        function popupBelow(button) {
            active = true
            item.popup(button, 0, button.height + 2)
        }
    }
}
