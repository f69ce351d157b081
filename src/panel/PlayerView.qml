import QtQuick
import QtQuick.Controls.Basic
import QtMultimedia
import Korvu.Controls

// A video or audio file in a player: paused at its start until the user presses play, with
// its controls floating over the picture and a full-screen button. A new file replaces the
// player's source (paused at its start); the same file keeps its place and state. Leaving the
// screen stops the sound.
Rectangle {
    id: view

    property url url

    color: Theme.bg

    MediaPlayer {
        id: player
        objectName: "player"
        source: view.url
        audioOutput: AudioOutput {}
        videoOutput: video
    }
    onUrlChanged: player.pause()
    Component.onDestruction: player.stop()

    VideoOutput {
        id: video
        anchors.fill: parent
        fillMode: VideoOutput.PreserveAspectFit
    }
    SymbolIcon {
        anchors.centerIn: parent
        visible: !player.hasVideo
        name: "waveform"
        pointSize: 40
        color: Theme.textTertiary
    }

    // The floating controls.
    Rectangle {
        id: controls
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        width: Math.min(parent.width - 32, 460)
        height: 40
        radius: Theme.R.md
        color: Qt.rgba(Theme.surface.r, Theme.surface.g, Theme.surface.b, 0.92)
        border.color: Theme.border
        Row {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            spacing: 8
            IconButton {
                objectName: "playPause"
                anchors.verticalCenter: parent.verticalCenter
                readonly property bool playing: player.playbackState === MediaPlayer.PlayingState
                systemName: playing ? "pause.fill" : "play.fill"
                help: playing ? "Pause" : "Lecture"
                tint: Theme.text
                action: () => playing ? player.pause() : player.play()
            }
            Slider {
                id: seek
                objectName: "seek"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 26 * 2 - 16 - time.width - 8
                from: 0
                to: Math.max(1, player.duration)
                value: player.position
                enabled: player.seekable
                Accessible.name: "Position"
                onMoved: player.position = value
            }
            PlainText {
                id: time
                anchors.verticalCenter: parent.verticalCenter
                text: view.clock(player.position) + " / " + view.clock(player.duration)
                font.family: "monospace"
                font.pixelSize: 10
                color: Theme.textSecondary
            }
            IconButton {
                objectName: "fullScreen"
                anchors.verticalCenter: parent.verticalCenter
                systemName: "arrow.up.backward.and.arrow.down.forward"
                help: "Plein ecran"
                isActive: view.Window.window !== null
                          && view.Window.window.visibility === Window.FullScreen
                action: () => {
                    const window = view.Window.window
                    window.visibility = window.visibility === Window.FullScreen
                        ? Window.Windowed : Window.FullScreen
                }
            }
        }
    }

    function clock(ms) {
        const seconds = Math.floor(Math.max(0, ms) / 1000)
        const minutes = Math.floor(seconds / 60)
        return minutes + ":" + String(seconds % 60).padStart(2, "0")
    }
}
