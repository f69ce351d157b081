import QtQuick
import QtWebEngine

// A web page shown live at a zoom factor. Loaded only where a page is shown, so the web engine
// starts with the first page.
WebEngineView {
    id: web

    property real zoom: 1.0

    zoomFactor: zoom
    backgroundColor: "white"
    settings.javascriptCanOpenWindows: false
    settings.localContentCanAccessFileUrls: false
    settings.localContentCanAccessRemoteUrls: false
    // The page stays in its pane: links that would open a window go nowhere.
    onNewWindowRequested: request => request.action = WebEngineNewWindowRequest.Ignore
}
