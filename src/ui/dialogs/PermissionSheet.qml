import QtQuick
import QtQuick.Controls.Basic
import Korvu.Controls
import Korvu.Dialogs

// The agent asks before one tool call: which kind of action, what it is about to do, and the
// whole command or every argument of the call, scrollable and copyable. Each answer names the
// request it was shown for.
Column {
    id: sheet

    property PermissionPrompt prompt: null

    function allow() {
        if (sheet.prompt)
            sheet.prompt.accept(sheet.prompt.requestId)
    }
    function refuse() {
        if (sheet.prompt)
            sheet.prompt.refuse(sheet.prompt.requestId)
    }

    width: 560
    spacing: 0

    Row {
        x: 16
        height: 52
        spacing: 8
        SymbolIcon {
            objectName: "permissionSymbol"
            anchors.verticalCenter: parent.verticalCenter
            name: sheet.prompt ? sheet.prompt.symbol : ""
            pointSize: 13
            color: Theme.accent
        }
        PlainText {
            objectName: "permissionTitle"
            anchors.verticalCenter: parent.verticalCenter
            text: sheet.prompt ? sheet.prompt.title : ""
            font.pixelSize: 14
            font.weight: Font.DemiBold
        }
    }
    Rectangle {
        width: parent.width
        height: 1
        color: Theme.border
    }
    Column {
        x: 16
        width: sheet.width - 32
        topPadding: 16
        spacing: 8
        PlainText {
            objectName: "permissionExplanation"
            width: parent.width
            text: sheet.prompt ? sheet.prompt.explanation : ""
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: Theme.textSecondary
        }
        // The whole label, however long: the box scrolls, nothing is cut. A very long one is
        // laid out only where in sight.
        Rectangle {
            id: detailBox
            readonly property string detailText: sheet.prompt ? sheet.prompt.detail : ""
            readonly property bool large: detailText.length > 20000
            width: parent.width
            height: large ? 240 : Math.min(240, detail.implicitHeight + 20)
            radius: Theme.R.md
            color: Theme.surface
            border.color: Theme.border
            ScrollView {
                id: detailScroll
                objectName: "permissionDetailScroll"
                visible: !detailBox.large
                anchors.fill: parent
                anchors.margins: 1
                clip: true
                ScrollBar.vertical.policy: detail.implicitHeight + 20 > 240 ? ScrollBar.AlwaysOn
                                                                            : ScrollBar.AsNeeded
                SelectableText {
                    id: detail
                    objectName: "permissionDetail"
                    width: detailScroll.availableWidth
                    padding: 10
                    text: detailBox.large ? "" : detailBox.detailText
                    wrapMode: TextEdit.WrapAnywhere
                    font.family: "monospace"
                    font.pixelSize: 11
                    activeFocusOnTab: true
                    // The detail (a whole file to write, at times) is read as its text.
                    Accessible.name: "Detail de la demande"
                }
            }
            TextLinesModel {
                id: largeDetail
                text: detailBox.large ? detailBox.detailText : ""
            }
            TextLines {
                objectName: "permissionDetailLines"
                visible: detailBox.large
                anchors.fill: parent
                anchors.margins: 1
                model: detailBox.large ? largeDetail : null
                name: "Detail de la demande"
                fontSize: 11
                sidePadding: 10
            }
        }
    }
    Item {
        width: sheet.width
        height: Math.max(note.implicitHeight, buttons.height) + 32
        PlainText {
            id: note
            x: 16
            width: sheet.width - 32 - buttons.width - 12
            anchors.verticalCenter: parent.verticalCenter
            text: "Refuser n'arrete pas la tache : l'agent cherchera une autre voie."
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: 10
            color: Theme.textTertiary
        }
        Row {
            id: buttons
            x: sheet.width - 16 - width
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            SheetButton {
                objectName: "refusePermission"
                text: "Refuser"
                onClicked: sheet.refuse()
            }
            SheetButton {
                objectName: "allowPermission"
                text: "Autoriser"
                prominent: true
                approves: true
                sidePadding: 14
                onClicked: sheet.allow()
            }
        }
    }
    // Each request is guarded from its own first frame: no key typed as it came, or held
    // from before, answers it.
    onVisibleChanged: if (visible) KeyPresses.guard(sheet)
    Connections {
        target: sheet.prompt
        function onRequestChanged() {
            KeyPresses.guard(sheet)
        }
    }
    DefaultKey {
        sheet: sheet
        approves: true
        active: sheet.prompt !== null && sheet.prompt.shown
        onPressed: sheet.allow()
    }
}
