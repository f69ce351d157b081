import QtQuick
import Korvu.Controls
import Korvu.Settings

// The Connecteurs tab: GitHub's connection and its client identifier, and the MCP file.
TabPage {
    id: tab

    property ConnectorSettings connectors: null

    Component.onCompleted: if (connectors) connectors.appear()

    GroupTitle {
        text: "Connecteurs"
    }
    SettingsFailure {
        objectName: "connectorsFailure"
        text: tab.connectors ? tab.connectors.saveFailure : ""
    }
    SettingsGroup {
        SettingRow {
            objectName: "githubRow"
            title: "GitHub"
            help: tab.connectors ? tab.connectors.githubHelp : ""
            divider: true
            Row {
                visible: tab.connectors !== null && tab.connectors.attente
                spacing: 10
                Item {
                    anchors.verticalCenter: parent.verticalCenter
                    width: code.implicitWidth + 24
                    height: code.implicitHeight + 16
                    CardBackground {
                        anchors.fill: parent
                        radius: Theme.R.sm
                        fill: Theme.bg
                        stroke: Theme.border
                    }
                    SelectableText {
                        id: code
                        objectName: "userCode"
                        anchors.centerIn: parent
                        text: tab.connectors ? tab.connectors.userCode : ""
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        font.family: "monospace"
                        color: Theme.accent
                    }
                }
                SmallButton {
                    objectName: "cancelGitHub"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Annuler"
                    onClicked: tab.connectors.annuler()
                }
            }
            Row {
                visible: tab.connectors !== null && tab.connectors.connecte
                spacing: 8
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 6
                    height: 6
                    radius: 3
                    color: Theme.success
                }
                PlainText {
                    objectName: "githubConnected"
                    anchors.verticalCenter: parent.verticalCenter
                    text: tab.connectors ? tab.connectors.connecteText : ""
                    font.pixelSize: 11
                    font.family: "monospace"
                }
                SmallButton {
                    objectName: "disconnectGitHub"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Deconnecter"
                    onClicked: tab.connectors.deconnecter()
                }
            }
            SmallButton {
                objectName: "connectGitHub"
                visible: tab.connectors !== null && !tab.connectors.attente
                         && !tab.connectors.connecte
                text: "Connecter"
                onClicked: tab.connectors.connecter()
            }
        }
    }
    PlainText {
        objectName: "githubStatus"
        visible: tab.connectors !== null && tab.connectors.statut !== ""
        width: parent.width
        text: tab.connectors ? tab.connectors.statut : ""
        font.pixelSize: 11
        color: Theme.textSecondary
        wrapMode: Text.Wrap
    }

    GroupTitle {
        text: "Ouvrir Korvu a d'autres connecteurs"
    }
    SettingsGroup {
        SettingRow {
            title: "Identifiant client GitHub"
            help: tab.connectors ? tab.connectors.clientIDHelp : ""
            divider: true
            SettingsField {
                objectName: "clientIDField"
                name: "Identifiant client GitHub"
                monospace: true
                placeholderText: "Identifiant client (Iv1…)"
                text: tab.connectors ? tab.connectors.clientIDField : ""
                onTextEdited: tab.connectors.clientIDField = text
                onAccepted: tab.connectors.submitClientID()
            }
        }
        SettingRow {
            title: "mcp.json"
            help: tab.connectors ? tab.connectors.mcpHelp : ""
            SmallButton {
                objectName: "openMcp"
                text: "Ouvrir"
                onClicked: tab.connectors.ouvrirMcp()
            }
        }
    }
}
