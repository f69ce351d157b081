import QtQuick
import QtWebEngine
import Korvu.Mail

// The web view of the mail reader: the purified document of `lecteur`, with no script, no
// fetch, no link followed and no window opened. Made by LecteurHTMLView once the web engine is
// up; reports the height of its content (plus 24).
WebEngineView {
    id: vue

    required property LecteurHTML lecteur
    signal hauteurMesuree(real hauteur)
    // The document is in (or could not be): the reader stops showing that it works.
    signal chargee()

    objectName: "vueHTML"
    profile: lecteur.profil
    backgroundColor: "transparent"
    settings.javascriptEnabled: false
    settings.javascriptCanOpenWindows: false
    settings.localContentCanAccessRemoteUrls: false
    settings.localContentCanAccessFileUrls: false
    settings.pluginsEnabled: false
    settings.autoLoadIconsForPage: false
    url: lecteur.url
    Accessible.name: "Contenu du message"
    onNavigationRequested: request => {
        if (!lecteur.estLeDocument(request.url) && request.url.toString() !== "about:blank")
            request.action = WebEngineNavigationRequest.IgnoreRequest
    }
    // A request nobody opens is dropped.
    onNewWindowRequested: request => {}
    onLoadingChanged: info => {
        if (info.status === WebEngineView.LoadSucceededStatus && contentsSize.height > 0)
            vue.hauteurMesuree(contentsSize.height + 24)
        if (lecteur.estLeDocument(info.url) && (info.status === WebEngineView.LoadSucceededStatus
                                                 || info.status === WebEngineView.LoadFailedStatus))
            vue.chargee()
    }
    onContentsSizeChanged: if (!loading && contentsSize.height > 0)
        vue.hauteurMesuree(contentsSize.height + 24)
}
