import QtQuick
import QtQuick.Controls.Basic
import Korvu.Controls
import Korvu.Panel

// One media file of the workspace, read straight from its place and never written: a picture
// fitted to the pane or at its size in pixels, a video or audio file in a player that waits
// for the user to press play, a PDF, or a notice when the file cannot be shown.
Item {
    id: preview

    // texte, image, video, audio, pdf or inconnu
    property string kind
    property url url
    // Why the file is not shown (its path refused by the store, not a regular file...); empty
    // when it may be read. The url is the workspace's copy read through the store's guard.
    property string refusal
    readonly property bool refused: refusal !== ""
    // The picture's size in pixels, for the actual-size view.
    property size pixelSize: Qt.size(1, 1)
    // Images only: actual size rather than fitted.
    property bool zoomed: false

    component Unreadable: Rectangle {
        property string message
        color: Theme.bg
        Column {
            anchors.centerIn: parent
            spacing: 8
            SymbolIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "eye.slash"
                pointSize: 20
                color: Theme.textTertiary
            }
            PlainText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: message
                font.pixelSize: 12
                color: Theme.textSecondary
            }
        }
    }

    // A picture: fitted with 12 points of margin, or one point per pixel in a scroll view.
    Rectangle {
        objectName: "imagePreview"
        anchors.fill: parent
        visible: preview.kind === "image" && !preview.refused
        color: Theme.bg

        Image {
            id: fitted
            objectName: "fittedImage"
            anchors.fill: parent
            anchors.margins: 12
            visible: !preview.zoomed && status === Image.Ready
            source: preview.kind === "image" && !preview.refused ? preview.url : ""
            // Read again each time it is shown, and decoded off the window's thread.
            cache: false
            asynchronous: true
            fillMode: Image.PreserveAspectFit
            smooth: true
        }
        Flickable {
            id: actual
            objectName: "actualSize"
            anchors.fill: parent
            visible: preview.zoomed && fitted.status === Image.Ready
            clip: true
            contentWidth: Math.max(width, preview.pixelSize.width)
            contentHeight: Math.max(height, preview.pixelSize.height)
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {
                policy: ScrollBar.AsNeeded
            }
            ScrollBar.horizontal: ScrollBar {
                policy: ScrollBar.AsNeeded
            }
            Image {
                objectName: "actualImage"
                x: (actual.contentWidth - width) / 2
                y: (actual.contentHeight - height) / 2
                width: preview.pixelSize.width
                height: preview.pixelSize.height
                source: preview.kind === "image" && preview.zoomed && !preview.refused ? preview.url : ""
                cache: false
                asynchronous: true
                fillMode: Image.PreserveAspectFit
            }
        }
        IconButton {
            objectName: "zoomToggle"
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 10
            visible: fitted.status === Image.Ready
            systemName: preview.zoomed ? "arrow.down.right.and.arrow.up.left"
                                       : "arrow.up.left.and.arrow.down.right"
            size: 11
            side: 26
            tint: Theme.text
            help: preview.zoomed ? "Adapter a la fenetre" : "Taille reelle (100 %)"
            action: () => preview.zoomed = !preview.zoomed
            Rectangle {
                z: -1
                anchors.fill: parent
                radius: width / 2
                color: Qt.rgba(Theme.surface.r, Theme.surface.g, Theme.surface.b, 0.9)
                border.color: Theme.border
            }
        }
        Unreadable {
            objectName: "imageUnreadable"
            anchors.fill: parent
            visible: fitted.status === Image.Error
            message: "Image illisible"
        }
    }

    Loader {
        objectName: "playerLoader"
        anchors.fill: parent
        active: (preview.kind === "video" || preview.kind === "audio") && !preview.refused
        source: active ? "PlayerView.qml" : ""
        onLoaded: item.url = Qt.binding(() => preview.url)
    }

    Loader {
        objectName: "pdfLoader"
        anchors.fill: parent
        active: preview.kind === "pdf" && !preview.refused
        source: active ? "PdfView.qml" : ""
        onLoaded: item.url = Qt.binding(() => preview.url)
    }

    // A picture or PDF is read and copied aside before it is shown.
    Spinner {
        objectName: "mediaBusy"
        anchors.centerIn: parent
        width: 28
        height: 28
        running: (preview.kind === "image" || preview.kind === "pdf") && !preview.refused
                 && preview.url.toString() === ""
        visible: running
    }

    Unreadable {
        objectName: "refusedNotice"
        anchors.fill: parent
        visible: preview.refused
        message: preview.refusal
    }

    Unreadable {
        objectName: "unsupported"
        anchors.fill: parent
        visible: preview.kind === "texte" || preview.kind === "inconnu"
        message: "Format non pris en charge"
    }
}
