import QtQuick
import QtQuick.Controls.Basic
import Korvu.Controls
import Korvu.Settings
import Korvu.Updates

// The Mise a jour tab: the installed version with the control of the update manager's state,
// the report of the last check, and how updates work.
TabPage {
    id: tab

    property UpdateSettings updates: null

    Component.onCompleted: if (updates) updates.appear()

    GroupTitle {
        text: "Version installée"
    }
    SettingsGroup {
        SettingRow {
            objectName: "versionRow"
            title: tab.updates ? tab.updates.versionTitle : ""
            help: tab.updates ? tab.updates.versionHelp : ""
            divider: true
            SmallButton {
                objectName: "checkUpdates"
                visible: tab.updates !== null && tab.updates.etat === "inactif"
                text: "Vérifier"
                onClicked: tab.updates.verifier()
            }
            Spinner {
                objectName: "checkingUpdates"
                name: "Vérification de la mise à jour"
                visible: tab.updates !== null && tab.updates.etat === "verification"
                running: visible
                width: 16
                height: 16
            }
            SmallButton {
                objectName: "installUpdate"
                visible: tab.updates !== null && tab.updates.etat === "disponible"
                text: tab.updates ? tab.updates.installLabel : ""
                onClicked: tab.updates.installer()
            }
            JaugeMaj {
                objectName: "updateGauge"
                visible: tab.updates !== null && tab.updates.etat === "telechargement"
                width: 180
                height: visible ? implicitHeight : 0
                p: tab.updates ? tab.updates.progression : 0
            }
            PlainText {
                objectName: "restarting"
                visible: tab.updates !== null && tab.updates.etat === "pret"
                text: "Redémarrage…"
                font.pixelSize: 11
                color: Theme.textSecondary
            }
            SmallButton {
                objectName: "retryUpdates"
                visible: tab.updates !== null && tab.updates.etat === "echec"
                text: "Réessayer"
                onClicked: tab.updates.verifier()
            }
        }
        // A failure says why where its result would show, in place of the last check's report.
        SettingRow {
            objectName: "updateFailure"
            visible: tab.updates !== null && tab.updates.messageEchec !== ""
            title: "Échec de la mise à jour"
            help: tab.updates ? tab.updates.messageEchec : ""
        }
        SettingRow {
            objectName: "checkResult"
            visible: tab.updates !== null && tab.updates.hasStatut && tab.updates.messageEchec === ""
            title: "Résultat de la vérification"
            help: tab.updates ? tab.updates.statutVerif : ""
        }
    }

    GroupTitle {
        text: "Comment ça marche"
    }
    SettingsGroup {
        SettingRow {
            title: "Automatique et vérifiée"
            help: tab.updates ? tab.updates.howHelp : ""
        }
    }
}
