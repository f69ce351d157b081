import QtQuick
import Korvu.Controls
import Korvu.Panel

// A question laid over a sheet, which it darkens and keeps from clicks until answered: its
// title, its message, a cancelling and a confirming button. It takes the focus when shown.
Item {
    id: card

    property bool shown: false
    property string title
    property string message
    property string confirmText

    signal cancelled
    signal confirmed

    anchors.fill: parent
    visible: shown
    // Guarded from its first frame: no key typed as it came, or held from before, confirms.
    onShownChanged: {
        hold()
        if (!shown)
            return
        KeyPresses.guard(card)
        cancelButton.forceActiveFocus(Qt.PopupFocusReason)
    }
    // Until it is answered the keys stay on it: Tab and Backtab go round its two buttons (see
    // their KeyNavigation), never to the rows hidden under it, and Escape answers no wherever
    // its focus is.
    Keys.onEscapePressed: card.cancelled()

    // What the card lies over (the sheet's own content, its sibling): while the card shows it
    // takes no press, and once pictured it hides behind a still picture of itself, so that a
    // screen reader finds only the question and its two buttons (as the window behind a sheet,
    // see MainWindow).
    readonly property Item covered: {
        if (!parent)
            return null
        for (let i = 0; i < parent.children.length; ++i)
            if (parent.children[i] !== card)
                return parent.children[i]
        return null
    }
    property bool pictured: false
    function hold() {
        if (!covered)
            return
        covered.enabled = !shown
        if (!shown) {
            pictureTaken.enabled = false
            pictured = false
            covered.visible = true
            still.sourceItem = null
        } else if (still.GraphicsInfo.api !== GraphicsInfo.Software && Window.window) {
            still.sourceItem = covered
            still.scheduleUpdate()
            pictureTaken.frames = 0
            pictureTaken.enabled = true
        }
    }
    onPicturedChanged: if (covered) covered.visible = !pictured
    // The picture is taken with the next frame drawn; the content hides after it. A frame under
    // way as the picture was asked for may come first: a second one is asked for.
    Connections {
        id: pictureTaken
        property int frames: 0
        target: card.Window.window
        enabled: false
        function onFrameSwapped() {
            if (++pictureTaken.frames < 2) {
                still.scheduleUpdate()
                return
            }
            pictureTaken.enabled = false
            card.pictured = card.shown
        }
    }
    ShaderEffectSource {
        id: still
        x: sourceItem ? sourceItem.x - card.x : 0
        y: sourceItem ? sourceItem.y - card.y : 0
        width: sourceItem ? sourceItem.width : 0
        height: sourceItem ? sourceItem.height : 0
        sourceItem: null
        live: false
        visible: sourceItem !== null
    }

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.45)
        radius: Theme.R.lg
        // Takes every click under the card; a screen reader reads it as the question.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            Accessible.role: Accessible.AlertMessage
            Accessible.name: TextBounds.name(card.title)
        }
    }
    Rectangle {
        anchors.centerIn: parent
        width: 320
        height: content.implicitHeight
        radius: Theme.R.md
        color: Theme.panel
        border.color: Theme.borderStrong
        Column {
            id: content
            width: parent.width
            padding: 18
            spacing: 10
            PlainText {
                width: parent.width - 36
                text: card.title
                wrapMode: Text.Wrap
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
            PlainText {
                width: parent.width - 36
                text: card.message
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: Theme.textSecondary
            }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 18
                spacing: 8
                ActionButton {
                    id: cancelButton
                    objectName: "cancelConfirmation"
                    KeyNavigation.tab: confirmButton
                    KeyNavigation.backtab: confirmButton
                    text: "Annuler"
                    onClicked: card.cancelled()
                }
                ActionButton {
                    id: confirmButton
                    objectName: "confirmConfirmation"
                    KeyNavigation.tab: cancelButton
                    KeyNavigation.backtab: cancelButton
                    text: card.confirmText
                    prominent: true
                    destructive: true
                    approves: true
                    onClicked: card.confirmed()
                }
            }
        }
    }
}
