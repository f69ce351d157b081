import QtQuick
import QtQuick.Templates as T
import Korvu.Controls
import Korvu.Settings

// The Courriel tab: the assistant's switch, the address and the application key, what the
// model sees, the way to the mail area and the deletion of the configuration.
TabPage {
    id: tab

    property MailSettings mail: null

    GroupTitle {
        text: "Messagerie"
    }
    SettingsFailure {
        objectName: "mailFailure"
        text: tab.mail ? tab.mail.saveFailure : ""
    }
    SettingsGroup {
        SettingRow {
            title: "Messagerie"
            help: "L'agent relève ta boîte, la TRIE selon ce que TU reçois (les catégories naissent de tes messages, pas d'une grille fixe), prévient quand quelque chose compte, et propose des réponses — mais RIEN ne part sans ton clic."
            divider: true
            ThemedSegmented {
                objectName: "mailSwitch"
                Accessible.name: "Messagerie"
                options: ["Active", "Inactive"]
                selection: tab.mail && tab.mail.actif ? 0 : 1
                onChosen: index => tab.mail.chooseActif(index)
            }
        }
        SettingRow {
            title: "Adresse e-mail"
            help: "Ton adresse complète — les serveurs Gmail sont reconnus automatiquement, les autres fournisseurs suivent la convention imap./smtp. du domaine."
            divider: true
            SettingsField {
                objectName: "mailAddressField"
                name: "Adresse e-mail"
                placeholderText: "prenom.nom@gmail.com"
                text: tab.mail ? tab.mail.adresse : ""
                onTextEdited: tab.mail.setAdresse(text)
            }
        }
        SettingRow {
            objectName: "passwordRow"
            title: "Mot de passe d'application"
            help: "Pas ton mot de passe Google : une CLÉ de 16 lettres créée pour Korvu seule. Elle vit dans le trousseau du système — jamais affichée, jamais envoyée nulle part, révocable d'ici ou depuis ton compte Google."
            Row {
                spacing: 8
                SettingsField {
                    objectName: "mailPasswordField"
                    anchors.verticalCenter: parent.verticalCenter
                    name: "Mot de passe d'application"
                    implicitWidth: 170
                    placeholderText: "16 lettres"
                    echoMode: TextInput.Password
                    text: tab.mail ? tab.mail.motDePasse : ""
                    onTextEdited: tab.mail.setMotDePasse(text)
                }
                SmallButton {
                    objectName: "createKey"
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "link"
                    text: "Créer la clé"
                    tint: Theme.textSecondary
                    help: "Ouvre la page Google des mots de passe d'application"
                    onClicked: tab.mail.createKey()
                }
            }
        }
        // Why the keyring refused the last change: the configuration is as it was.
        FailureLine {
            objectName: "keyringError"
            width: parent.width
            leftPadding: 14
            rightPadding: 14
            bottomPadding: 10
            text: tab.mail ? tab.mail.trousseauErreur : ""
            color: Theme.warning
        }
        SettingRow {
            title: "Ce que Korvu voit"
            help: "Le mot de passe reste dans le trousseau. Le modèle ne lit que le contenu des e-mails analysés — pour trier, juger l'importance et proposer des réponses. Le tri et les propositions s'adaptent aussi à ta mémoire (ce que l'agent sait déjà de toi). Une notification « frappe à la porte » arrive au plus UNE fois par relevé, seulement pour ce qui est vraiment urgent."
            divider: true
            SymbolIcon {
                name: "lock.shield"
                pointSize: 14
                color: Theme.accent
            }
        }
    }

    GroupTitle {
        text: "Accès et suppression"
    }
    SettingsGroup {
        SettingRow {
            title: "Ouvrir la messagerie"
            help: "La messagerie vit dans la fenêtre principale : boîte relevée et triée, réponses proposées — rien ne part sans ton clic."
            divider: true
            MailActionButton {
                objectName: "openMail"
                symbol: "envelope.open"
                text: "Ouvrir"
                help: "Ouvrir la messagerie"
                prominent: true
                onClicked: tab.mail.ouvrirMessagerie()
            }
        }
        SettingRow {
            title: "Supprimer la configuration"
            help: "Efface l'adresse, la clé du trousseau et les e-mails relevés : la messagerie repart à zéro, comme si aucun compte n'avait jamais été connecté. Une clé d'application reste révocable depuis ton compte Google."
            MailActionButton {
                objectName: "deleteMail"
                symbol: "trash"
                text: "Supprimer"
                help: "Effacer la configuration e-mail"
                enabled: tab.mail !== null && tab.mail.supprimable
                onClicked: tab.mail.demanderSuppression()
            }
        }
    }
}
