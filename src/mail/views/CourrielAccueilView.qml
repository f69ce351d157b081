import QtQuick
import QtQuick.Controls.Basic as C
import Korvu.Controls
import Korvu.Mail

// The onboarding: the address and the application key of one mailbox, lightly checked, then
// saved (the key in the system keyring) by the controller; "Plus tard" leaves the mail area.
Flickable {
    id: accueil

    property CourrielZoneControleur controleur: null
    property string indice: ""

    function connecter() {
        indice = controleur.connecter(adresse.text, cle.text)
    }

    objectName: "courrielAccueil"
    clip: true
    contentWidth: width
    contentHeight: colonne.implicitHeight
    boundsBehavior: Flickable.StopAtBounds
    C.ScrollBar.vertical: C.ScrollBar {
        policy: C.ScrollBar.AsNeeded
    }

    Column {
        id: colonne
        width: Math.min(560, accueil.width)
        x: (accueil.width - width) / 2
        leftPadding: 26
        rightPadding: 26
        spacing: 22
        readonly property real interieur: width - leftPadding - rightPadding

        Item {
            width: 1
            height: 30 - colonne.spacing
        }
        Column {
            width: colonne.interieur
            spacing: 12
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 64
                height: 64
                radius: Theme.R.md
                color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12)
                SymbolIcon {
                    anchors.centerIn: parent
                    name: "envelope.open.fill"
                    pointSize: 30
                    color: Theme.accent
                }
            }
            PlainText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Connecte ta boîte mail"
                font.pixelSize: 19
                font.weight: Font.DemiBold
            }
            PlainText {
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(420, parent.width)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "Korvu relève ta boîte et la trie à TA façon — les catégories naissent de tes messages. Elle te propose des réponses, mais rien ne part sans ton clic."
                font.pixelSize: 12
                color: Theme.textSecondary
            }
        }

        Item {
            width: colonne.interieur
            height: formulaire.implicitHeight
            CardBackground {
                anchors.fill: parent
                radius: Theme.R.md
                fill: Theme.panel
            }
            Column {
                id: formulaire
                width: parent.width
                padding: 18
                spacing: 12
                readonly property real interieur: width - 36

                PlainText {
                    text: "TON ADRESSE E-MAIL"
                    font.pixelSize: 10
                    font.family: "monospace"
                    font.letterSpacing: 0.6
                    color: Theme.textTertiary
                }
                ChampCourriel {
                    id: adresse
                    objectName: "champAdresse"
                    width: formulaire.interieur
                    text: accueil.controleur ? accueil.controleur.adresseSauvee : ""
                    placeholderText: "prenom.nom@gmail.com"
                    nom: "Adresse e-mail"
                    font.pixelSize: 13
                    cadre: true
                    fond: Theme.bg
                    leftPadding: 12
                    rightPadding: 12
                    topPadding: 9
                    bottomPadding: 9
                    focus: true
                }
                PlainText {
                    text: "TA CLÉ D'APPLICATION — 16 LETTRES"
                    font.pixelSize: 10
                    font.family: "monospace"
                    font.letterSpacing: 0.6
                    color: Theme.textTertiary
                }
                Row {
                    spacing: 8
                    ChampCourriel {
                        id: cle
                        objectName: "champCle"
                        width: formulaire.interieur - creer.width - 8
                        anchors.verticalCenter: parent.verticalCenter
                        echoMode: TextInput.Password
                        placeholderText: "16 lettres"
                        nom: "Clé d'application"
                        font.pixelSize: 13
                        cadre: true
                        fond: Theme.bg
                        leftPadding: 12
                        rightPadding: 12
                        topPadding: 9
                        bottomPadding: 9
                    }
                    BoutonCourriel {
                        id: creer
                        objectName: "creerCle"
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Créer la clé"
                        icone: "link"
                        tailleTexte: 11.5
                        espacement: 5
                        margeH: 12
                        margeV: 10
                        fond: Theme.surfaceHover
                        aide: "Ouvre la page Google des mots de passe d'application"
                        onClicked: accueil.controleur.ouvrirPageCle()
                    }
                }
                PlainText {
                    width: formulaire.interieur
                    wrapMode: Text.Wrap
                    text: "Ce n'est PAS ton mot de passe Google : c'est une clé créée pour Korvu seule, sur myaccount.google.com/apppasswords."
                    font.pixelSize: 11
                    color: Theme.textTertiary
                }
                Item {
                    width: formulaire.interieur
                    height: note.implicitHeight + 22
                    CardBackground {
                        anchors.fill: parent
                        radius: Theme.R.sm
                        fill: Theme.surface
                    }
                    Row {
                        id: note
                        x: 11
                        y: 11
                        spacing: 9
                        SymbolIcon {
                            name: "lock.shield.fill"
                            pointSize: 13
                            color: Theme.accent
                        }
                        PlainText {
                            width: formulaire.interieur - 22 - 9 - 16
                            wrapMode: Text.Wrap
                            text: "Ta clé vit dans le trousseau du système : jamais affichée, jamais envoyée nulle part, révocable quand tu veux — ici ou depuis ton compte Google. Le modèle ne lit que le contenu des e-mails, pour les trier et préparer des réponses."
                            font.pixelSize: 11
                            color: Theme.textSecondary
                        }
                    }
                }
                PlainText {
                    objectName: "indice"
                    width: formulaire.interieur
                    visible: accueil.indice !== ""
                    wrapMode: Text.Wrap
                    text: accueil.indice
                    font.pixelSize: 11
                    color: "#FF453A"
                }
                BoutonCourriel {
                    objectName: "connecter"
                    width: formulaire.interieur
                    forme: "plein"
                    text: "Connecter ma boîte"
                    tailleTexte: 12.5
                    graisse: Font.DemiBold
                    couleur: Theme.bg
                    margeV: 10
                    background: Rectangle {
                        radius: Theme.R.sm
                        color: Theme.accent
                    }
                    onClicked: accueil.connecter()
                }
            }
        }
        BoutonCourriel {
            objectName: "plusTard"
            anchors.horizontalCenter: parent.horizontalCenter
            forme: "lien"
            text: "Plus tard"
            couleur: Theme.textTertiary
            onClicked: accueil.controleur.fermer()
        }
        Item {
            width: 1
            height: 20
        }
    }
}
