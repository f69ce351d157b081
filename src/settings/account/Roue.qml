import QtQuick

// A small turning arc: a request or a browser sign-in is under way.
Canvas {
    id: wheel

    property color couleur: "black"

    width: 14
    height: 14
    Accessible.role: Accessible.Animation
    Accessible.name: "En cours"
    onCouleurChanged: requestPaint()
    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        ctx.lineWidth = 2
        ctx.lineCap = "round"
        ctx.strokeStyle = couleur
        ctx.beginPath()
        ctx.arc(width / 2, height / 2, width / 2 - 1.5, 0, 1.5 * Math.PI, false)
        ctx.stroke()
    }
    RotationAnimator on rotation {
        running: wheel.visible
        from: 0
        to: 360
        duration: 900
        loops: Animation.Infinite
    }
}
