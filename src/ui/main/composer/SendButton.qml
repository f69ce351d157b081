import QtQuick
import Korvu.Controls
import Korvu.Composer

// The composer's primary button: a red stop while a turn can be stopped, the teal send arrow
// when there is something to send, a grey arrow otherwise.
Item {
    id: button

    property ComposerController controller: null
    readonly property bool stops: controller !== null && controller.peutCouper
    readonly property bool ready: controller !== null && controller.sendEnabled

    function press() {
        if (button.ready)
            button.controller.primaryAction()
    }

    implicitWidth: 26
    implicitHeight: 26
    // Nothing to send and no turn to stop: it reads disabled, and does nothing.
    enabled: stops || ready
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: stops ? "Arreter (Esc)" : "Envoyer (Entree)"
    Accessible.onPressAction: press()
    Keys.onSpacePressed: event => {
        if (!event.isAutoRepeat)
            press()
    }
    Keys.onReturnPressed: press()
    Keys.onEnterPressed: press()

    // The teal glow of a button ready to send.
    Rectangle {
        visible: button.ready && !button.stops
        anchors.centerIn: parent
        width: parent.width + 8
        height: width
        radius: width / 2
        color: Theme.accent
        opacity: 0.2
    }
    Rectangle {
        objectName: "sendCircle"
        anchors.fill: parent
        radius: width / 2
        color: button.stops ? Theme.danger : button.ready ? Theme.accent : Theme.surfaceHover
        gradient: button.ready && !button.stops ? accentGradient : null
        Gradient {
            id: accentGradient
            GradientStop {
                position: 0
                color: Theme.accentGradientTop
            }
            GradientStop {
                position: 1
                color: Theme.accentGradientBottom
            }
        }
    }
    SymbolIcon {
        objectName: "sendSymbol"
        anchors.centerIn: parent
        name: button.stops ? "stop.fill" : "arrow.up"
        pointSize: 11
        color: button.ready ? Theme.bg : Theme.textTertiary
    }
    HoverHandler {
        id: hover
        cursorShape: button.ready ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
    TapHandler {
        onTapped: button.press()
    }
    PlainToolTip {
        visible: hover.hovered
        text: button.Accessible.name
    }
    FocusRing {
        radius: button.width / 2 + 2
    }
}
