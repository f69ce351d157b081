import QtQuick
import QtWebEngine
import Korvu.Controls
import Korvu.Mail

// A mail's HTML, purified, in a web view that runs no script, fetches nothing, follows no
// link and opens no window. Reports the height of its content (plus 24); shows the plain
// text instead when the purifier gave up.
Item {
    id: lecteurVue

    property string html
    property string texteDeRepli
    signal hauteurMesuree(real hauteur)

    LecteurHTML {
        id: lecteur
        html: lecteurVue.html
    }

    WebEngineView {
        id: vue
        objectName: "vueHTML"
        anchors.fill: parent
        visible: !lecteur.repli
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
                lecteurVue.hauteurMesuree(contentsSize.height + 24)
        }
        onContentsSizeChanged: if (!loading && contentsSize.height > 0)
            lecteurVue.hauteurMesuree(contentsSize.height + 24)
    }
    SelectableText {
        objectName: "repliTexte"
        visible: lecteur.repli
        anchors.fill: parent
        padding: 16
        wrapMode: Text.Wrap
        text: lecteur.repli ? lecteurVue.texteDeRepli : ""
        font.pixelSize: 12
        font.family: "monospace"
    }
}
