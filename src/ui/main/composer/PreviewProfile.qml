pragma Singleton
import QtQuick
import QtWebEngine

// The one profile of the page previews: nothing kept on disk and nothing cached, so a page the
// agent rewrote shows its content on disk. Shared, so it outlives every preview that uses it.
WebEngineProfile {
    offTheRecord: true
    httpCacheType: WebEngineProfile.NoCache
}
