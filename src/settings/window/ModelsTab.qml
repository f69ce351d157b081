import QtQuick
import Korvu.Controls
import Korvu.Settings

// The Modeles tab: the default model and the escalation model.
TabPage {
    id: tab

    property ModelSettings models: null

    GroupTitle {
        text: "Choix des modeles"
    }
    SettingsFailure {
        objectName: "modelsFailure"
        text: tab.models ? tab.models.saveFailure : ""
    }
    SettingsGroup {
        SettingRow {
            title: "Modele par defaut"
            help: "Korvu Cloud, ou n'importe quel modèle installé sur cet ordinateur. Pour le cloud, le moteur le mieux adapté est choisi en arriere-plan."
            divider: true
            ThemedDropdown {
                objectName: "defaultModelDropdown"
                width: 220
                options: tab.models ? tab.models.defaultChoices : []
                selection: tab.models ? tab.models.defaultModel : ""
                display: option => tab.models ? tab.models.label(option) : option
                onChosen: option => tab.models.chooseDefault(option)
            }
        }
        SettingRow {
            title: "Modele d'escalade"
            help: "Quand une tache patine, l'agent bascule (mission) ou propose de basculer (conversation) vers ce modele."
            ThemedDropdown {
                objectName: "escalationDropdown"
                width: 220
                options: tab.models ? tab.models.escalationChoices : []
                selection: tab.models ? tab.models.escalation : ""
                display: option => tab.models ? tab.models.label(option) : option
                onChosen: option => tab.models.chooseEscalation(option)
            }
        }
    }
}
