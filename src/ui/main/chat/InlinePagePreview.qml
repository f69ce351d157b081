import QtQuick
import QtWebEngine
import Korvu.Controls

// The page the agent last wrote, live under the call that wrote it: loaded from the project's
// own preview server in a profile that keeps nothing, and kept on that server: a link that
// leads elsewhere loads nothing.
Item {
    id: preview

    property url url
    property string path

    signal openPath(string path)
    signal pip(string path)

    implicitHeight: 32 + 260

    function sameServer(address) {
        const wanted = preview.url.toString()
        const origin = wanted.substring(0, wanted.indexOf("/", wanted.indexOf("//") + 2))
        return address.toString().startsWith(origin + "/")
    }

    CardBackground {
        anchors.fill: parent
        radius: Theme.R.md
        fill: Theme.surface
        stroke: Theme.border
    }
    Row {
        x: 10
        width: parent.width - 20
        height: 32
        spacing: 8
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "safari"
            pointSize: 10
            color: Theme.accent
        }
        PlainText {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 18 - 8 - actions.width - 8
            text: preview.path
            elide: Text.ElideMiddle
            font.family: "monospace"
            font.pixelSize: 10
            color: Theme.textSecondary
        }
        Row {
            id: actions
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            IconButton {
                systemName: "pip"
                size: 11
                side: 22
                help: "Ouvrir dans la fenetre flottante"
                action: () => preview.pip(preview.path)
            }
            IconButton {
                systemName: "arrow.up.forward.app"
                size: 11
                side: 22
                help: "Ouvrir " + preview.path + " dans le navigateur"
                action: () => preview.openPath(preview.path)
            }
        }
    }
    WebEngineView {
        id: web
        objectName: "previewWeb"
        y: 32
        width: parent.width
        height: 260
        profile: WebEngineProfile {
            offTheRecord: true
        }
        backgroundColor: "white"
        settings.javascriptCanOpenWindows: false
        settings.localContentCanAccessFileUrls: false
        settings.localContentCanAccessRemoteUrls: false
        url: preview.url
        onNewWindowRequested: request => request.action = WebEngineNewWindowRequest.Ignore
        onNavigationRequested: request => {
            if (!preview.sameServer(request.url))
                request.action = WebEngineNavigationRequest.IgnoreRequest
        }
    }
}
