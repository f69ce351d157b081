import QtQuick
import QtQuick.Templates as T
import Korvu.Controls

// A button drawn as a link in the accent colour.
T.AbstractButton {
    id: link

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight + 4
    focusPolicy: Qt.TabFocus
    Accessible.onPressAction: if (enabled) clicked()
    Accessible.name: text
    Keys.onReturnPressed: link.clicked()
    Keys.onEnterPressed: link.clicked()

    PlainText {
        id: label
        anchors.verticalCenter: parent.verticalCenter
        text: link.text
        font.pixelSize: 12
        font.underline: link.hovered
        color: Theme.accent
        Accessible.ignored: true
    }
    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
    FocusRing {}
}
