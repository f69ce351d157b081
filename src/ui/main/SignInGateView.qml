import QtQuick
import Korvu.Account
import Korvu.Main

// The sign-in gate's form: signed in or going on without an account, the gate goes.
AuthGateView {
    property AppView root: null

    objectName: "authGateView"
    onConnecte: root.porteVisible = false
    onSansCompte: root.porteVisible = false
}
