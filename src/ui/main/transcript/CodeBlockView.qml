import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Korvu.Controls
import Korvu.Transcript

// A fenced code block: a header (language, line count, window, copy and fold buttons) over the
// coloured code; long code folds to a three-line preview when the setting asks for it.
Item {
    id: root

    property string language
    // Held by the pieces' model alone: a streamed block is not copied once more at each piece.
    property alias code: codeChunks.code
    // A live text to follow instead, as a streamed block.
    property alias source: codeChunks.source
    property bool copied: false
    property bool deplie: false
    // The fold setting, read when the block is made.
    property bool replierCodeLong: CodeWindows.replierCodeLong()

    readonly property int lineCount: codeChunks.lineCount
    readonly property bool estLong: codeChunks.isLong
    readonly property bool folded: estLong && replierCodeLong && !deplie

    implicitHeight: frame.implicitHeight

    function copy() {
        if (!CodeWindows.copy(root.code))
            return
        root.copied = true
        resetCopied.restart()
    }

    CodeChunks {
        id: codeChunks
        language: root.language
    }

    Timer {
        id: resetCopied
        interval: 1500
        onTriggered: root.copied = false
    }

    Rectangle {
        id: frame
        width: parent.width
        implicitHeight: column.implicitHeight
        radius: 8
        color: Qt.rgba(Theme.panel.r, Theme.panel.g, Theme.panel.b, 0.55)
        border.width: 1
        border.color: Qt.rgba(Theme.textSecondary.r, Theme.textSecondary.g, Theme.textSecondary.b, 0.15)
        clip: true

        Column {
            id: column
            width: parent.width

            Row {
                id: header
                x: 10
                width: parent.width - 20
                height: 28
                spacing: 6

                PlainText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.language === "" ? "code" : root.language
                    font.pixelSize: 10
                    font.weight: Font.Medium
                    color: Theme.textSecondary
                }
                PlainText {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: root.estLong && root.replierCodeLong
                    text: root.lineCount + (root.lineCount > 1 ? " lignes" : " ligne")
                    font.pixelSize: 10
                    color: Theme.textTertiary
                }
                Item {
                    width: header.width - x - actions.width
                    height: 1
                }
                Row {
                    id: actions
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6

                    IconButton {
                        visible: root.estLong
                        systemName: "macwindow"
                        size: 10
                        side: 18
                        action: () => CodeWindows.open(root.language, root.code)
                        help: "Ouvrir dans une fenêtre"
                    }
                    T.AbstractButton {
                        id: copyButton
                        anchors.verticalCenter: parent.verticalCenter
                        implicitWidth: copyRow.implicitWidth
                        implicitHeight: copyRow.implicitHeight
                        focusPolicy: Qt.TabFocus
                        Accessible.onPressAction: if (enabled) clicked()
                        Accessible.name: "Copier le code"
                        onClicked: root.copy()
                        Keys.onReturnPressed: copyButton.clicked()
                        Keys.onEnterPressed: copyButton.clicked()
                        ToolTip.visible: copyHover.hovered
                        ToolTip.text: "Copier le code"
                        HoverHandler { id: copyHover }
                        Row {
                            id: copyRow
                            spacing: 3
                            SymbolIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: root.copied ? "checkmark" : "doc.on.doc"
                                pointSize: 10
                                color: root.copied ? Theme.success : Theme.textSecondary
                            }
                            PlainText {
                                anchors.verticalCenter: parent.verticalCenter
                                text: root.copied ? "Copie" : "Copier"
                                font.pixelSize: 10
                                color: root.copied ? Theme.success : Theme.textSecondary
                                Accessible.ignored: true
                            }
                        }
                        FocusRing {}
                    }
                    T.AbstractButton {
                        id: foldButton
                        anchors.verticalCenter: parent.verticalCenter
                        visible: root.estLong && root.replierCodeLong
                        implicitWidth: foldLabel.implicitWidth
                        implicitHeight: foldLabel.implicitHeight
                        focusPolicy: Qt.TabFocus
                        Accessible.onPressAction: if (enabled) clicked()
                        Accessible.name: foldLabel.text
                        Accessible.description: ToolTip.text
                        onClicked: root.deplie = !root.deplie
                        Keys.onReturnPressed: foldButton.clicked()
                        Keys.onEnterPressed: foldButton.clicked()
                        HoverHandler { id: foldHover }
                        ToolTip.visible: foldHover.hovered
                        ToolTip.text: root.deplie ? "Replier l'extrait" : "Afficher l'extrait en entier"
                        PlainText {
                            id: foldLabel
                            text: root.deplie ? "Replier" : "Déplier"
                            font.pixelSize: 10
                            color: Theme.textSecondary
                            Accessible.ignored: true
                        }
                        FocusRing {}
                    }
                }
            }
            Rectangle {
                width: parent.width
                height: 1
                color: Theme.border
                opacity: 0.3
            }
            Loader {
                width: parent.width
                sourceComponent: root.folded ? preview : full
            }
            // Under a code too large to show whole: how much is shown, and how to get it all.
            PlainText {
                objectName: "codeCutNote"
                visible: text !== "" && !root.folded
                x: 10
                width: parent.width - 20
                bottomPadding: 10
                text: codeChunks.cutNote
                wrapMode: Text.Wrap
                font.pixelSize: 11
                color: Theme.warning
            }
        }
    }

    Component {
        id: preview
        Column {
            padding: 10
            opacity: 0.75
            CodeText {
                width: parent.width - 20
                source: codeChunks.preview
                language: root.language
                wrapMode: TextEdit.Wrap
            }
            // What the preview leaves out: nothing to say for a block of three lines or
            // fewer, however long they are.
            PlainText {
                readonly property int leftOut: Math.max(0, root.lineCount - 3)
                visible: leftOut > 0
                width: parent.width - 20
                horizontalAlignment: Text.AlignRight
                text: "… +" + leftOut + (leftOut > 1 ? " lignes" : " ligne")
                font.pixelSize: 10
                color: Theme.textTertiary
            }
            // A click on the preview unfolds it, as the fold button does.
            Accessible.role: Accessible.Button
            Accessible.name: "Afficher l'extrait en entier"
            Accessible.onPressAction: root.deplie = true
            TapHandler { onTapped: root.deplie = true }
        }
    }
    Component {
        id: full
        Flickable {
            height: code.implicitHeight + 20
            contentWidth: code.implicitWidth + 20
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            CodeLines {
                id: code
                x: 10
                y: 10
                chunks: codeChunks
            }
        }

    }
}
