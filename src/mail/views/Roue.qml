import QtQuick
import Korvu.Controls

// A small turning arrow: work is under way.
SymbolIcon {
    id: roue

    property real taille: 10
    property color couleur: Theme.textSecondary

    name: "arrow.clockwise"
    pointSize: taille
    color: couleur
    Accessible.role: Accessible.Animation
    Accessible.name: "En cours"
    RotationAnimator on rotation {
        running: roue.visible
        from: 0
        to: 360
        duration: 900
        loops: Animation.Infinite
    }
}
