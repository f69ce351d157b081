import QtQuick
import QtQuick.Templates as T
import Korvu.Controls

// A quiet text button, centred across its width ("Plus tard", "Continuer sans compte").
T.AbstractButton {
    id: button

    implicitHeight: label.implicitHeight + 8
    focusPolicy: Qt.TabFocus
    Accessible.onPressAction: if (enabled) clicked()
    Accessible.name: text
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()

    PlainText {
        id: label
        anchors.centerIn: parent
        text: button.text
        font.pixelSize: 11
        font.underline: button.hovered
        color: button.hovered ? Theme.textSecondary : Theme.textTertiary
        Accessible.ignored: true
    }
    FocusRing {
        anchors.fill: label
        anchors.margins: -3
    }
}
