import QtQuick
import QtQuick.Window
import Korvu.Transcript

// A detached window showing one code block.
Window {
    id: window

    property string language
    property string code

    width: 780
    height: 560
    minimumWidth: 520
    minimumHeight: 360
    color: "black"

    FenetreCodeView {
        anchors.fill: parent
        language: window.language
        code: window.code
    }
}
