import QtQuick
import QtQuick.Controls.Basic
import Korvu.Controls
import Korvu.Transcript
import Korvu.Chat

// The body of one tool call, in the one form that suits it: its screenshot with the output
// under it, else its plan as a checklist, else its diff, else its output text.
Item {
    id: body

    property var tool: ({})
    // The output area's greatest height; Infinity for none.
    property real maxOutputHeight: 300

    readonly property bool hasScreenshot: tool.screenshot !== undefined && tool.screenshot !== ""
                                          && ChatFormat.isImage(tool.screenshot)
    readonly property bool hasSteps: tool.steps !== undefined && tool.steps.length > 0
    readonly property var diffLines: tool.diff ? ChatFormat.diffLines(tool.diff) : []
    readonly property string form: hasScreenshot ? "screenshot" : hasSteps ? "plan"
                                 : diffLines.length > 0 ? "diff" : "output"
    readonly property color outputColor: tool.isError
                                         ? Qt.rgba(Theme.danger.r, Theme.danger.g, Theme.danger.b, 0.9)
                                         : Theme.textSecondary

    // An output cut to its head says so, and "Copier" gives the whole output the runner kept.
    readonly property string outputNote: form === "output" || form === "screenshot"
                                         ? ChatFormat.outputNote(tool.output !== undefined
                                                                 ? tool.output : "")
                                         : ""
    property bool copied: false

    implicitHeight: stack.implicitHeight

    Timer {
        id: resetCopied
        interval: 1200
        onTriggered: body.copied = false
    }

    Column {
        id: stack
        width: body.width
        Loader {
            id: loader
            width: body.width
            sourceComponent: body.form === "screenshot" ? screenshot : body.form === "plan" ? plan
                           : body.form === "diff" ? diff : output
        }
        CutFoot {
            x: 10
            bottomPadding: 8
            note: body.outputNote
            copyName: "Copier la sortie"
            copied: body.copied
            maxWidth: body.width - 20
            onCopy: {
                if (!CodeWindows.copy(body.tool.output))
                    return
                body.copied = true
                if (!resetCopied.running)
                    resetCopied.start()
            }
        }
    }

    Component {
        id: screenshot
        Column {
            objectName: "screenshotForm"
            Item {
                width: parent.width
                readonly property real natural: picture.sourceSize.width > 0
                    ? width * picture.sourceSize.height / picture.sourceSize.width : 0
                height: isFinite(body.maxOutputHeight) ? Math.min(260, natural) : natural
                clip: true
                Base64Image {
                    id: picture
                    anchors.fill: parent
                    source: body.tool.screenshot
                }
            }
            Rectangle {
                width: parent.width
                height: 1
                color: Theme.border
            }
            SelectableText {
                width: parent.width
                padding: 10
                // Cut as the output form cuts it.
                text: ChatFormat.outputText(body.tool.output)
                wrapMode: TextEdit.Wrap
                font.family: "monospace"
                font.pixelSize: 11
                color: body.outputColor
            }
        }
    }

    Component {
        id: plan
        PlanChecklistView {
            steps: body.tool.steps
            current: body.tool.hasCurrentStep ? body.tool.currentStep : 1
        }
    }

    Component {
        id: diff
        DiffView {
            lines: body.diffLines
        }
    }

    Component {
        id: output
        ScrollView {
            objectName: "outputForm"
            implicitHeight: Math.min(outputText.implicitHeight, body.maxOutputHeight)
            contentWidth: outputText.implicitWidth
            contentHeight: outputText.implicitHeight
            clip: true
            activeFocusOnTab: true
            Keys.onPressed: event => {
                event.accepted = TextBounds.scrollByKey(contentItem, event.key, event.modifiers)
            }
            SelectableText {
                id: outputText
                padding: 10
                text: ChatFormat.outputText(body.tool.output)
                wrapMode: TextEdit.NoWrap
                font.family: "monospace"
                font.pixelSize: 11
                color: body.outputColor
            }
        }
    }
}
