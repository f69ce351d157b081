import QtQuick
import QtQuick.Controls.Basic
import Korvu.Controls
import Korvu.Settings

// The Compte tab: not signed in, a row that opens the sign-in; signed in, the e-mail, the
// month's counter and the sign-out, with the expiry notice under them.
TabPage {
    id: tab

    property AccountSettings account: null

    Component.onCompleted: if (account) account.appear()

    GroupTitle {
        text: "Compte Korvu"
    }
    SettingsGroup {
        SettingRow {
            objectName: "notSignedIn"
            visible: tab.account !== null && !tab.account.signedIn
            title: "Non connecté"
            help: "Les modèles cloud passent par ton compte Korvu — aucune clé d'API à copier nulle part."
            SmallButton {
                objectName: "signIn"
                text: "Se connecter"
                onClicked: tab.account.seConnecter()
            }
        }
        Column {
            objectName: "accountCard"
            visible: tab.account !== null && tab.account.signedIn
            width: parent.width
            onVisibleChanged: if (visible) tab.account.appear()
            SettingRow {
                title: "Compte"
                help: "Tes modèles cloud passent par ton compte Korvu — aucune clé d'API à gérer : c'est notre serveur qui les détient."
                divider: tab.account !== null && tab.account.hasInfo
                Row {
                    spacing: 5
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 6
                        height: 6
                        radius: 3
                        color: Theme.success
                    }
                    PlainText {
                        objectName: "accountEmail"
                        anchors.verticalCenter: parent.verticalCenter
                        text: tab.account ? tab.account.email : ""
                        font.pixelSize: 11
                    }
                }
            }
            SettingRow {
                objectName: "counterRow"
                visible: tab.account !== null && tab.account.hasInfo
                title: "Tokens entrée ce mois-ci"
                help: tab.account ? tab.account.counterHelp : ""
                PlainText {
                    objectName: "counter"
                    text: tab.account ? tab.account.counterText : ""
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    color: tab.account && tab.account.counterDanger ? Theme.danger : Theme.text
                }
            }
            SettingRow {
                title: "Se déconnecter"
                help: "Efface la session sur cet ordinateur."
                SmallButton {
                    objectName: "signOut"
                    text: "Se déconnecter"
                    tint: Theme.danger
                    onClicked: tab.account.seDeconnecter()
                }
            }
        }
        FailureLine {
            objectName: "accountNotice"
            width: parent.width
            leftPadding: 14
            rightPadding: 14
            topPadding: 10
            bottomPadding: 10
            horizontalAlignment: Text.AlignHCenter
            text: tab.account ? tab.account.accountMessage : ""
            color: Theme.warning
        }
    }
}
