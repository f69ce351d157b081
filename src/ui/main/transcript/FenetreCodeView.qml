import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Korvu.Controls
import Korvu.Transcript

// The content of a detached code window: a header with the language and a copy button over
// the whole code, scrollable both ways.
Rectangle {
    id: root

    property string language
    property string code
    property bool copied: false

    implicitWidth: 520
    implicitHeight: 360
    color: Theme.panel

    Timer {
        id: resetCopied
        interval: 1500
        onTriggered: root.copied = false
    }

    Row {
        id: header
        x: 10
        y: 10
        width: parent.width - 20
        height: 16
        PlainText {
            text: root.language === "" ? "code" : root.language
            font.pixelSize: 11
            font.weight: Font.Medium
            color: Theme.textSecondary
        }
        Item { width: header.width - x - copyButton.width; height: 1 }
        T.AbstractButton {
            id: copyButton
            implicitWidth: copyLabel.implicitWidth
            implicitHeight: copyLabel.implicitHeight
            focusPolicy: Qt.TabFocus
            Accessible.onPressAction: if (enabled) clicked()
            Accessible.name: "Copier le code"
            onClicked: {
                if (!CodeWindows.copy(root.code))
                    return
                root.copied = true
                resetCopied.restart()
            }
            Keys.onReturnPressed: copyButton.clicked()
            Keys.onEnterPressed: copyButton.clicked()
            PlainText {
                id: copyLabel
                text: root.copied ? "Copié" : "Copier"
                font.pixelSize: 11
                color: root.copied ? Theme.success : Theme.textSecondary
                Accessible.ignored: true
            }
            FocusRing {}
        }
    }
    Rectangle {
        id: separator
        y: header.y + header.height + 10
        width: parent.width
        height: 1
        color: Theme.border
        opacity: 0.3
    }
    // Code too long to colour (see CodeHighlighter) is shown as rows laid out only in sight.
    readonly property bool large: code.length >= 20000
    TextLinesModel {
        id: largeCode
        text: root.large ? root.code : ""
    }
    TextLines {
        objectName: "codeWindowLines"
        visible: root.large
        anchors.top: separator.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        model: root.large ? largeCode : null
        name: "Code"
        fontSize: 12
        sidePadding: 12
    }
    ScrollView {
        visible: !root.large
        anchors.top: separator.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOn
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn
        CodeText {
            padding: 12
            source: root.large ? "" : root.code
            language: root.language
        }
    }
}
