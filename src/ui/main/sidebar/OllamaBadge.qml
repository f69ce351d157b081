import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Korvu.Controls

// The local model server's state: "Lancement…" while it starts, "Local" with a pulsing dot
// while it answers, "Relancer" in the danger colour when it does not; only then does a click ask
// for its start.
T.AbstractButton {
    id: badge

    property bool online: false
    property bool launching: false
    // The desktop's setting, unless the caller says otherwise.
    property bool reduceMotion: Motion.reduceMotion

    signal relaunch

    readonly property string state: launching ? "launching" : online ? "online" : "offline"
    readonly property string label: launching ? "Lancement…" : online ? "Local" : "Relancer"
    readonly property string tip: online ? "Le moteur local repond"
                                         : launching ? "Demarrage du moteur local en cours…"
                                                     : "Le moteur local ne repond pas. Clique pour le relancer."

    focusPolicy: Qt.TabFocus
    Accessible.role: Accessible.Button
    Accessible.onPressAction: if (enabled) clicked()
    Accessible.name: label
    Accessible.description: tip
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    onClicked: if (!online && !launching)
        relaunch()
    implicitWidth: line.implicitWidth + 16
    implicitHeight: line.implicitHeight + 10

    background: Rectangle {
        radius: height / 2
        color: Theme.surface
        border.width: 1
        border.color: badge.state === "offline" ? Qt.alpha(Theme.danger, 0.35) : Theme.border
    }
    contentItem: Item {
        Row {
            id: line
            anchors.centerIn: parent
            spacing: 5
            Item {
                width: 12
                height: 12
                anchors.verticalCenter: parent.verticalCenter
                Spinner {
                    objectName: "launchingSpinner"
                    visible: badge.launching
                    // It turns at the display's rate: behind another window, as the halo,
                    // it rests and draws nothing.
                    running: visible && badge.Window.active
                    anchors.fill: parent
                    Accessible.ignored: true
                }
                Rectangle {
                    id: halo
                    objectName: "onlineHalo"
                    // Ease-out along the cycle: grows from 0.9 to 1.35 times the circle and
                    // fades from 0.8 to nothing, then starts again from the small ring. With
                    // less motion asked for, it stays the small ring.
                    readonly property real eased: haloClock.progress * (2 - haloClock.progress)
                    // The last third of the cycle, the ring shows less than 3 % of its colour:
                    // it is drawn gone there, and the window draws no frame for that third.
                    readonly property real grown: badge.reduceMotion ? 0 : eased > faint ? 1
                                                                                         : eased
                    readonly property real faint: 0.89
                    visible: badge.state === "online"
                    anchors.centerIn: parent
                    width: 12
                    height: 12
                    radius: 6
                    color: Qt.alpha(Theme.success, 0.35)
                    scale: 0.9 + 0.45 * grown
                    opacity: 0.8 * (1 - grown)
                    // The ring moves about a third of a pixel in 100 ms: stepped at that pace,
                    // an idle window with the server online draws 10 frames a second, not 60;
                    // behind another window it rests on the small ring and draws none.
                    CycleClock {
                        id: haloClock
                        running: halo.visible && !badge.reduceMotion && badge.Window.active
                        duration: 1600
                        interval: 100
                    }
                }
                Rectangle {
                    objectName: "stateDot"
                    visible: !badge.launching
                    anchors.centerIn: parent
                    width: 6
                    height: 6
                    radius: 3
                    color: badge.online ? Theme.success : Theme.danger
                }
            }
            PlainText {
                anchors.verticalCenter: parent.verticalCenter
                text: badge.label
                font.pixelSize: 10
                font.weight: Font.Medium
                color: badge.state === "offline" ? Theme.danger : Theme.textSecondary
                Accessible.ignored: true
            }
        }
    }
    HoverHandler {
        id: hover
        enabled: true
    }
    PlainToolTip {
        visible: hover.hovered
        text: badge.tip
    }
    FocusRing {}
}
