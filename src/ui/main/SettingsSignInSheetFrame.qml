import QtQuick
import Korvu.Account
import Korvu.Main

// "Se connecter" in the settings' account tab: the sign-in form over the settings.
SheetFrame {
    id: frame

    property AppView root: null

    objectName: "settingsSignIn"
    title: "Connexion"
    onDismissed: {
        // A sign-in under way ends first, so that the account page then reads what stands.
        if (form.item)
            form.item.gate.disparaitre()
        frame.root.settings.account.showConnexion = false
    }
    contentItem: Loader {
        id: form
        // A fresh form each time it is asked for.
        active: frame.shown
        width: 420
        height: item ? item.implicitHeight : 0
        sourceComponent: AuthGateView {
            width: 420
            feuille: true
            onFermer: frame.root.settings.account.showConnexion = false
            onConnecte: frame.root.settings.account.showConnexion = false
        }
    }
}
