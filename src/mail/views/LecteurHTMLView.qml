import QtQuick
import Korvu.Controls
import Korvu.Mail

// A mail's HTML, purified, in a web view that runs no script, fetches nothing, follows no
// link and opens no window (LecteurHTMLPage, made when the reader is, so the web engine starts
// with the first mail shown in it). Reports the height of its content (plus 24); shows the
// plain text instead when the purifier gave up or the web engine cannot start. Until the
// document is in, a turning sign says that the body is on its way.
Item {
    id: lecteurVue

    property string html
    property string texteDeRepli
    // Said after the plain text when it comes cut ("" when whole).
    property string noteDeRepli
    property bool chargee: false
    signal hauteurMesuree(real hauteur)

    LecteurHTML {
        id: lecteur
        html: lecteurVue.html
    }

    Loader {
        id: page
        anchors.fill: parent
        visible: !lecteur.repli
        // The web view's node on the accessibility bus finds its place in the window through
        // the item that holds it: without a node of its own here, the page's text and links
        // hung from the window, outside the reading folder.
        Accessible.role: Accessible.Pane
        Accessible.name: "Contenu du message"
        onLoaded: {
            item.hauteurMesuree.connect(h => lecteurVue.hauteurMesuree(h))
            item.chargee.connect(() => lecteurVue.chargee = true)
        }
    }
    Roue {
        objectName: "chargementLecteur"
        anchors.centerIn: parent
        visible: !lecteurVue.chargee && !lecteur.repli
        taille: 16
        couleur: Theme.textTertiary
    }
    // The profile exists once the reader does; the page needs it from its first moment.
    Component.onCompleted: {
        const source = lecteur.profil ? WebViewGate.open(Qt.resolvedUrl("LecteurHTMLPage.qml")) : ""
        page.setSource(source, {lecteur: lecteur})
    }
    // The plain text, laid out only where in sight, scrolled by wheel and keys to its end
    // and the line saying it was cut.
    TextLinesModel {
        id: repli
        text: !lecteur.repli ? ""
            : lecteurVue.noteDeRepli === "" ? lecteurVue.texteDeRepli
            : lecteurVue.texteDeRepli + "\n\n" + lecteurVue.noteDeRepli
    }
    TextLines {
        objectName: "repliTexte"
        visible: lecteur.repli
        anchors.fill: parent
        anchors.topMargin: 16
        anchors.bottomMargin: 16
        sidePadding: 16
        fontSize: 12
        model: visible ? repli : null
        name: "Contenu du message"
    }
}
