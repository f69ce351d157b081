import QtQuick
import Korvu.Controls
import Korvu.Settings

// The General tab: how the agent runs commands and what the chat folds, Blender for the 3D
// tool, and the projects folder.
TabPage {
    id: tab

    property GeneralSettings general: null

    GroupTitle {
        text: "Execution"
    }
    SettingsFailure {
        objectName: "generalFailure"
        text: tab.general ? tab.general.saveFailure : ""
    }
    SettingsGroup {
        SettingRow {
            title: "Bac a sable des commandes"
            help: "Les commandes de l'agent ne peuvent ecrire que dans le workspace du projet (et les caches de build). Le reste du disque est protege par Linux, pas par la bonne volonte de l'IA."
            divider: true
            ThemedSegmented {
                objectName: "sandboxSwitch"
                Accessible.name: "Bac a sable des commandes"
                label: Accessible.name
                options: ["Actif", "Coupe"]
                selection: tab.general && tab.general.sandboxOn ? 0 : 1
                onChosen: index => tab.general.chooseSandbox(index)
            }
        }
        SettingRow {
            title: "Replier les longs extraits de code"
            help: "Dans le chat, les extraits de plus de 10 lignes se replient pour garder la conversation lisible — un clic les deplie, et le bouton fenetre les ouvre en entier a cote. Les extraits courts s'affichent toujours en entier, quel que soit ce reglage."
            divider: true
            ThemedSegmented {
                objectName: "foldingSwitch"
                Accessible.name: "Replier les longs extraits de code"
                label: Accessible.name
                options: ["Actif", "Coupe"]
                selection: tab.general && tab.general.replierCodeOn ? 0 : 1
                onChosen: index => tab.general.chooseReplierCode(index)
            }
        }
        SettingRow {
            title: "Confirmations"
            help: "Le mode Auto (barre de saisie) execute commandes et suppressions sans demander. Il revient a Confirmer a chaque lancement — c'est voulu."
            divider: true
            PlainText {
                text: "Reglage par session"
                font.pixelSize: 11
                color: Theme.textTertiary
            }
        }
        SettingRow {
            title: "Mode plan"
            help: "Pastille « Plan » de la barre de saisie : l'agent explore en lecture seule, propose son plan, et n'agit qu'apres ton clic « Executer le plan »."
            PlainText {
                text: "Reglage par session"
                font.pixelSize: 11
                color: Theme.textTertiary
            }
        }
    }

    GroupTitle {
        text: "Outils 3D"
    }
    SettingsGroup {
        SettingRow {
            objectName: "blenderRow"
            title: "Blender"
            help: tab.general ? tab.general.blenderHelp : ""
            divider: true
            PlainText {
                objectName: "blenderDetected"
                visible: tab.general !== null && tab.general.blenderDetecte
                text: "Detecte"
                font.pixelSize: 11
                color: Theme.accent
            }
            SmallButton {
                objectName: "installBlender"
                visible: tab.general !== null && !tab.general.blenderDetecte
                symbol: "arrow.down.circle"
                text: "Installer Blender"
                tint: Theme.textSecondary
                onClicked: tab.general.installBlender()
            }
        }
        SettingRow {
            title: "Emplacement de Blender"
            help: "A remplir seulement si Blender est installe ailleurs que dans les emplacements habituels. Colle le chemin de l'executable blender."
            divider: true
            SettingsField {
                objectName: "blenderPathField"
                name: "Emplacement de Blender"
                placeholderText: "/opt/blender/blender"
                text: tab.general ? tab.general.blenderPath : ""
                onTextEdited: tab.general.setBlenderPath(text)
            }
        }
        SettingRow {
            title: "Serveur 3D distant"
            help: tab.general ? tab.general.remoteHelp : ""
            SettingsField {
                objectName: "blenderRemoteField"
                name: "Serveur 3D distant"
                placeholderText: "utilisateur@serveur"
                text: tab.general ? tab.general.blenderRemote : ""
                onTextEdited: tab.general.setBlenderRemote(text)
            }
        }
    }

    GroupTitle {
        text: "Donnees"
    }
    SettingsGroup {
        SettingRow {
            title: "Dossier des projets"
            help: "Projets, conversations et instantanes vivent dans ce dossier."
            SmallButton {
                objectName: "revealProjects"
                symbol: "folder"
                text: "Ouvrir dans le gestionnaire de fichiers"
                tint: Theme.textSecondary
                onClicked: tab.general.revealProjects()
            }
        }
    }
}
