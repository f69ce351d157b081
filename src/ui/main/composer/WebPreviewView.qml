import QtQuick
import QtWebEngine
import Korvu.Controls

// A web page shown live at a zoom factor. The page is loaded once, when the view is made, and
// never from the local cache: whoever wants the page again makes a new view. Loaded only where
// a page is shown (through a Loader), so the web engine starts with the first page.
WebEngineView {
    id: web

    property real zoom: 1.0
    // When set, the page stays on this origin (scheme, host and port): a link elsewhere loads
    // nothing.
    property url origin


    backgroundColor: "white"
    // Nothing cached: a page the agent rewrote shows its content on disk.
    profile: WebViewGate.previewProfile()
    settings.javascriptCanOpenWindows: false
    settings.localContentCanAccessFileUrls: false
    settings.localContentCanAccessRemoteUrls: false
    // The page stays in its pane: links that would open a window go nowhere.
    onNewWindowRequested: request => request.action = WebEngineNewWindowRequest.Ignore
    onNavigationRequested: request => {
        const home = web.origin.toString()
        if (home !== "" && !request.url.toString().startsWith(home + "/"))
            request.action = WebEngineNavigationRequest.IgnoreRequest
    }
    Component.onCompleted: zoomFactor = zoom
    // A change below the tolerance leaves the page as it is.
    onZoomChanged: if (Math.abs(zoomFactor - zoom) > 0.001)
                       zoomFactor = zoom
}
