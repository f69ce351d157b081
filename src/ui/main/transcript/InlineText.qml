import QtQuick
import Korvu.Controls
import Korvu.Transcript

// One block's text with its inline styles (strong, emphasis, code, strikethrough, links),
// selectable, wrapping. A link opens on a click, http and https only.
SelectableText {
    id: view

    property string source
    property real size: 14
    property int weight: Font.Normal
    property real lineSpacing: 0

    wrapMode: TextEdit.Wrap
    font.pixelSize: size
    font.weight: weight
    Component.onCompleted: formatter.document = view.textDocument

    StyledTextFormatter {
        id: formatter
        source: view.source
        linkColor: Theme.accent
        lineSpacing: view.lineSpacing
    }
    TapHandler {
        onTapped: (point) => {
            const link = formatter.linkAt(view.positionAt(point.position.x, point.position.y))
            if (link !== "") Qt.openUrlExternally(link)
        }
    }
}
