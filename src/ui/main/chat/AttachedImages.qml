import QtQuick
import Korvu.Controls
import Korvu.Chat

// The pictures attached to a message, as thumbnails at most 280 by 200; text that is not an
// image takes no place.
Row {
    id: strip

    property var images: []

    spacing: 7

    Repeater {
        model: strip.images
        delegate: Item {
            id: thumb
            required property string modelData
            readonly property real scale: picture.valid
                                          ? Math.min(1, 280 / picture.sourceSize.width,
                                                     200 / picture.sourceSize.height) : 0
            visible: picture.valid
            width: picture.valid ? picture.sourceSize.width * scale : 0
            height: picture.valid ? picture.sourceSize.height * scale : 0
            Accessible.role: Accessible.Graphic
            Accessible.name: "Image jointe"
            Base64Image {
                id: picture
                anchors.fill: parent
                source: thumb.modelData
                radius: Theme.R.md
            }
            Rectangle {
                anchors.fill: parent
                radius: Theme.R.md
                color: "transparent"
                border.width: 1
                border.color: Theme.border
            }
        }
    }
}
