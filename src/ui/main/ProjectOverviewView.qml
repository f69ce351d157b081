import QtQuick
import QtQuick.Templates as T
import Korvu.Controls
import Korvu.Main

// The project overview: the page the agent is building, live, with its zoom and a button to
// open it in the browser; without a page, a placeholder with the workspace's newest files.
Item {
    id: view

    property alias projectId: overview.projectId
    property alias lastVisualPath: overview.lastVisualPath
    property alias revision: overview.revision
    readonly property alias overview: overview
    readonly property bool live: overview.pagePath !== ""

    signal openFile(string path)
    signal openExternal(string path)

    ProjectOverview {
        id: overview
    }

    // Live preview.
    Item {
        objectName: "livePreview"
        anchors.fill: parent
        visible: view.live

        Row {
            id: toolbar
            objectName: "previewToolbar"
            x: 14
            width: parent.width - 28
            height: 36
            spacing: 6

            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "sparkles.rectangle.stack"
                pointSize: 10
                color: Theme.accent
            }
            PlainText {
                objectName: "pagePath"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(0, toolbar.width - x - buttons.width - 6)
                text: overview.pagePath
                elide: Text.ElideLeft
                font.family: "monospace"
                font.pixelSize: 10
                color: Theme.textSecondary
            }
            Row {
                id: buttons
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                IconButton {
                    objectName: "zoomOut"
                    systemName: "minus.magnifyingglass"
                    size: 10
                    side: 22
                    help: "Reduire l'apercu"
                    action: () => overview.zoomOut()
                }
                PlainText {
                    objectName: "zoomText"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.max(34, implicitWidth)
                    horizontalAlignment: Text.AlignHCenter
                    text: overview.zoomText
                    font.family: "monospace"
                    font.pixelSize: 10
                    color: Theme.textTertiary
                }
                IconButton {
                    objectName: "zoomIn"
                    systemName: "plus.magnifyingglass"
                    size: 10
                    side: 22
                    help: "Agrandir l'apercu"
                    action: () => overview.zoomIn()
                }
                IconButton {
                    objectName: "zoomReset"
                    systemName: "arrow.counterclockwise"
                    size: 10
                    side: 22
                    help: "Retour a la taille normale"
                    action: () => overview.resetZoom()
                }
                IconButton {
                    objectName: "openExternal"
                    systemName: "arrow.up.forward.app"
                    size: 10
                    side: 22
                    help: "Ouvrir en grand dans le navigateur"
                    action: () => view.openExternal(overview.pagePath)
                }
            }
        }
        Rectangle {
            id: toolbarDivider
            y: toolbar.height
            width: parent.width
            height: 1
            color: Theme.border
        }
        // A new web view at each workspace change, which loads the page afresh.
        Repeater {
            model: view.live ? [overview.revision] : []
            delegate: Item {
                id: web
                // Made through the gate, not a Loader: a view dropped while a load is deciding
                // keeps its engine until it is deleted with this item.
                property Item item: null
                objectName: "webPreview"
                y: toolbarDivider.y + 1
                width: view.width
                height: view.height - y
                // The web engine starts with the first page shown.
                Component.onCompleted: {
                    item = WebViewGate.make("qrc:/Korvu/Composer/WebPreviewView.qml", web, {
                        "url": overview.pageURL,
                        "zoom": overview.zoom
                    })
                    if (item)
                        item.anchors.fill = web
                }
                Binding {
                    target: web.item
                    property: "url"
                    value: overview.pageURL
                    when: web.item !== null
                }
                Binding {
                    target: web.item
                    property: "zoom"
                    value: overview.zoom
                    when: web.item !== null
                }
            }
        }
    }

    // Placeholder.
    Column {
        objectName: "overviewPlaceholder"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width
        visible: !view.live
        spacing: 0

        SymbolIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "sparkles.rectangle.stack"
            pointSize: 26
            color: Theme.textTertiary
            opacity: 0.6
        }
        Item {
            width: 1
            height: 8
        }
        PlainText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Espace du projet"
            font.pixelSize: 13
            font.weight: Font.Medium
            color: Theme.textSecondary
        }
        Item {
            width: 1
            height: 3
        }
        PlainText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "La page que l'agent cree s'affichera ici, en direct."
            font.pixelSize: 11
            color: Theme.textTertiary
        }
        Item {
            width: 1
            height: 24
            visible: recents.visible
        }
        Column {
            id: recents
            objectName: "recentFiles"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(420, view.width - 36)
            visible: overview.recentFiles.length > 0
            spacing: 2
            Accessible.role: Accessible.List
            Accessible.name: "Recents"

            PlainText {
                width: parent.width
                bottomPadding: 6
                text: "RECENTS"
                font: Theme.sectionLabel
                color: Theme.textTertiary
            }
            Repeater {
                model: overview.recentFiles
                // A row of the list, named by its path: a click, Space or Return opens it.
                delegate: T.ItemDelegate {
                    id: row
                    required property var modelData
                    objectName: "recent:" + modelData.path
                    width: recents.width
                    height: 26
                    focusPolicy: Qt.TabFocus
                    text: modelData.path
                    Accessible.onPressAction: if (enabled) clicked()
                    Accessible.name: text
                    onClicked: view.openFile(row.modelData.path)
                    Keys.onReturnPressed: row.clicked()
                    Keys.onEnterPressed: row.clicked()

                    Rectangle {
                        anchors.fill: parent
                        radius: 7
                        color: Theme.surface
                    }

                    SymbolIcon {
                        id: rowIcon
                        x: 10
                        width: 13
                        anchors.verticalCenter: parent.verticalCenter
                        name: row.modelData.symbol
                        pointSize: 10
                        color: Theme.textTertiary
                    }
                    PlainText {
                        anchors.left: rowIcon.right
                        anchors.leftMargin: 8
                        anchors.right: rowDate.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.modelData.path
                        elide: Text.ElideLeft
                        Accessible.ignored: true
                        font.family: "monospace"
                        font.pixelSize: 11
                        color: Theme.textSecondary
                    }
                    PlainText {
                        id: rowDate
                        anchors.right: parent.right
                        anchors.rightMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.modelData.date
                        font.pixelSize: 10
                        color: Theme.textTertiary
                    }
                    HoverHandler {
                        cursorShape: Qt.PointingHandCursor
                    }
                    FocusRing {
                        radius: 9
                    }
                }
            }
        }
    }
}
