import QtQuick
import Korvu.Controls
import Korvu.Transcript

// Code coloured by the highlighter, monospaced, selectable.
SelectableText {
    id: view

    property string source
    property string language

    font.family: "monospace"
    font.pixelSize: 12
    Component.onCompleted: formatter.document = view.textDocument

    StyledTextFormatter {
        id: formatter
        code: true
        source: view.source
        language: view.language
    }
}
