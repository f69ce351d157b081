import QtQuick
import Korvu.Controls
import Korvu.Account

// The sign-in gate: create an account or sign in with an e-mail and a password, or through the
// browser with Google or Apple; or go on without an account, with the local models only. A
// card centred on the window's background.
Item {
    id: view

    // In the settings' sheet rather than over the window at start.
    property bool feuille: false
    readonly property AuthGate gate: gate

    signal connecte
    signal sansCompte
    signal fermer

    AuthGate {
        id: gate
        feuille: view.feuille
        onConnecte: view.connecte()
        onSansCompte: view.sansCompte()
        onFermer: view.fermer()
    }
    Component.onDestruction: gate.disparaitre()

    implicitWidth: card.width + 48
    implicitHeight: card.height + 48 + closeBar.height

    Rectangle {
        anchors.fill: parent
        color: Theme.bg
    }

    // In the sheet, a visible way out besides Escape: the form is left as it is.
    Item {
        id: closeBar
        width: parent.width
        height: view.feuille ? 32 : 0
        visible: view.feuille

        IconButton {
            objectName: "fermerConnexion"
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.bottom: parent.bottom
            systemName: "xmark"
            size: 11
            side: 24
            tint: Theme.textSecondary
            help: "Fermer"
            // A sign-in under way ends with the sheet.
            action: () => {
                gate.disparaitre()
                view.fermer()
            }
        }
    }

    Flickable {
        anchors.top: closeBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentWidth: width
        contentHeight: Math.max(height, card.height + 48)
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Rectangle {
            id: card
            objectName: "authCard"
            width: 400
            height: column.implicitHeight + 48
            anchors.centerIn: parent
            radius: Theme.R.lg
            color: Theme.surface
            border.color: Theme.border

            Column {
                id: column
                x: 24
                y: 24
                width: parent.width - 48
                spacing: 16

                Row {
                    spacing: 10
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "brain.head.profile"
                        pointSize: 26
                        color: Theme.accent
                    }
                    PlainText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Korvu"
                        font.pixelSize: 22
                        font.weight: Font.DemiBold
                        Accessible.role: Accessible.Heading
                    }
                }
                Item {
                    width: parent.width
                    height: subtitle.implicitHeight - 8
                    PlainText {
                        id: subtitle
                        y: -8
                        width: parent.width
                        text: gate.creer ? "Un e-mail et un mot de passe suffisent."
                                         : "Content de te revoir. Tes modèles cloud t'attendent."
                        font.pixelSize: 12
                        color: Theme.textSecondary
                        wrapMode: Text.Wrap
                    }
                }
                ThemedSegmented {
                    objectName: "modeSwitch"
                    options: ["Créer un compte", "Se connecter"]
                    selection: gate.creer ? 0 : 1
                    onChosen: index => gate.creer = index === 0
                }
                CaseCgu {
                    width: parent.width
                    coche: gate.cguAcceptee
                    onBasculer: gate.cguAcceptee = !gate.cguAcceptee
                }
                BoutonGate {
                    objectName: "boutonGoogle"
                    width: parent.width
                    text: "Continuer avec Google"
                    enabled: gate.navigateurPossible
                    enCours: gate.ecouteGoogle
                    marque: Component {
                        LogoGoogle {
                            size: 15
                        }
                    }
                    onClicked: gate.lancerOAuth("api/auth/google/start")
                }
                BoutonGate {
                    objectName: "boutonApple"
                    width: parent.width
                    text: "Continuer avec Apple"
                    symbole: "apple.logo"
                    enabled: gate.navigateurPossible
                    enCours: gate.ecouteApple
                    onClicked: gate.lancerOAuth("api/auth/apple/start")
                }
                Row {
                    width: parent.width
                    spacing: 10
                    Rectangle {
                        width: (parent.width - ou.width - 20) / 2
                        height: 1
                        anchors.verticalCenter: parent.verticalCenter
                        color: Theme.border
                    }
                    PlainText {
                        id: ou
                        text: "ou"
                        font.pixelSize: 11
                        color: Theme.textTertiary
                        Accessible.ignored: true
                    }
                    Rectangle {
                        width: (parent.width - ou.width - 20) / 2
                        height: 1
                        anchors.verticalCenter: parent.verticalCenter
                        color: Theme.border
                    }
                }
                Column {
                    width: parent.width
                    spacing: 8
                    ChampTexte {
                        id: emailField
                        objectName: "champEmail"
                        width: parent.width
                        placeholderText: "e-mail"
                        inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                                          | Qt.ImhEmailCharactersOnly
                        text: gate.email
                        onTextEdited: gate.email = text
                    }
                    ChampTexte {
                        objectName: "champMotDePasse"
                        width: parent.width
                        placeholderText: "mot de passe (8 caractères minimum)"
                        font.pixelSize: 12
                        echoMode: TextInput.Password
                        passwordCharacter: "•"
                        text: gate.motDePasse
                        onTextEdited: gate.motDePasse = text
                        // Return submits under the same rule as the button.
                        onAccepted: gate.connecter()
                    }
                }
                BoutonGate {
                    objectName: "boutonSoumettre"
                    width: parent.width
                    prominent: true
                    text: gate.creer ? "Créer mon compte" : "Se connecter"
                    enCours: gate.busy
                    enabled: gate.peutSoumettre && !gate.busy
                    onClicked: gate.connecter()
                }
                FailureLine {
                    objectName: "messageErreur"
                    width: parent.width
                    text: gate.message
                    color: Theme.warning
                }
                LienDiscret {
                    objectName: "sansCompte"
                    visible: !view.feuille
                    width: parent.width
                    text: "Continuer sans compte"
                    onClicked: gate.continuerSansCompte()
                }
            }
        }
    }
}
