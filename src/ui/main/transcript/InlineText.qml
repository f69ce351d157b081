import QtQuick
import QtQuick.Controls.Basic
import Korvu.Controls
import Korvu.Transcript

// One block's text with its inline styles (strong, emphasis, code, strikethrough, links),
// selectable, wrapping. A link shows its target under the pointer and opens on a click, http
// and https only.
SelectableText {
    id: view

    // The text, followed as it changes: a block growing with a streamed answer reaches the
    // formatter directly, and is not copied into the script engine at each piece.
    property LiveText source
    property real size: 14
    property int weight: Font.Normal
    property real lineSpacing: 0

    wrapMode: TextEdit.Wrap
    font.pixelSize: size
    font.weight: weight
    Component.onCompleted: formatter.document = view.textDocument

    StyledTextFormatter {
        id: formatter
        live: view.source
        linkColor: Theme.accent
        lineSpacing: view.lineSpacing
    }
    readonly property string hoveredLink: hover.hovered
        ? formatter.linkAt(view.positionAt(hover.point.position.x, hover.point.position.y)) : ""

    ToolTip.visible: hoveredLink !== ""
    ToolTip.text: hoveredLink

    HoverHandler { id: hover }
    TapHandler {
        onTapped: (point) => {
            const link = formatter.linkAt(view.positionAt(point.position.x, point.position.y))
            if (link !== "") formatter.openLink(link)
        }
    }
}
