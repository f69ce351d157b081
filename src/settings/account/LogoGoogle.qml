import QtQuick

// The four-colour "G" of the Google button: four arcs of one circle and a blue bar.
Canvas {
    id: logo

    property real size: 15
    property color bleu: "#4285F4"
    property color vert: "#34A853"
    property color jaune: "#FBBC05"
    property color rouge: "#EA4335"

    width: size
    height: size
    Accessible.ignored: true

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const line = size * 0.185
        const radius = (size - line) / 2
        const centre = size / 2
        ctx.lineWidth = line
        ctx.lineCap = "butt"
        ctx.lineJoin = "miter"
        ctx.miterLimit = 10
        // Fractions of the circle, clockwise from three o'clock; an arc past 1 wraps round.
        function arc(colour, from, to) {
            ctx.strokeStyle = colour
            const pieces = to > 1 ? [[from, 1.0001], [0, to - 1]] : [[from, to]]
            for (const piece of pieces) {
                ctx.beginPath()
                ctx.arc(centre, centre, radius, piece[0] * 2 * Math.PI, piece[1] * 2 * Math.PI,
                        false)
                ctx.stroke()
            }
        }
        arc(bleu, 0.875, 1.125)
        arc(vert, 0.125, 0.4028)
        arc(jaune, 0.4028, 0.5972)
        arc(rouge, 0.5972, 0.875)
        ctx.fillStyle = bleu
        ctx.fillRect(centre, centre - line / 2, size * 0.5, line)
    }
}
