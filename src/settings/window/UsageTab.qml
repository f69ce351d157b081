import QtQuick
import QtQuick.Controls.Basic
import Korvu.Controls
import Korvu.Settings

// The Utilisation tab: the cloud account's limits, the period picker, four summary cards and
// the usage of each model over the period.
TabPage {
    id: tab

    property UsageSettings usage: null
    property AccountSettings account: null

    spacing: 16
    sideInset: 20
    topInset: 20
    Component.onCompleted: if (account) account.fetchLimits()

    SettingsFailure {
        objectName: "usageFailure"
        text: tab.usage ? tab.usage.problem : ""
    }

    // The cloud limits.
    Column {
        width: parent.width
        spacing: 10
        GroupTitle {
            text: "Tes limites"
        }
        Row {
            objectName: "limitGauges"
            visible: tab.account !== null && tab.account.limitsState === "gauges"
            width: parent.width
            spacing: 10
            LimitGauge {
                objectName: "gauge4h"
                width: (parent.width - 10) / 2
                gauge: tab.account ? tab.account.gauge4h : ({})
            }
            LimitGauge {
                objectName: "gauge5j"
                width: (parent.width - 10) / 2
                gauge: tab.account ? tab.account.gauge5j : ({})
            }
        }
        SmallButton {
            objectName: "retryLimits"
            visible: tab.account !== null && tab.account.limitsState === "retry"
            text: "Impossible de vérifier tes limites — réessayer"
            tint: Theme.accent
            onClicked: tab.account.retryLimits()
        }
        Row {
            objectName: "limitsProgress"
            visible: tab.account !== null && tab.account.limitsState === "progress"
            spacing: 8
            Spinner {
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 14
                running: parent.visible
                name: "Vérification de tes limites…"
            }
            PlainText {
                anchors.verticalCenter: parent.verticalCenter
                text: "Vérification de tes limites…"
                font.pixelSize: 11
                color: Theme.textTertiary
            }
        }
        PlainText {
            objectName: "limitsNote"
            visible: tab.account === null || tab.account.limitsState === "note"
            width: parent.width
            text: "Les modèles locaux n'ont aucune limite d'usage. Les fenêtres de 4 heures et de 5 jours concernent l'usage du cloud avec un compte Korvu."
            font.pixelSize: 11
            color: Theme.textTertiary
            wrapMode: Text.Wrap
        }
    }

    ThemedSegmented {
        objectName: "periodPicker"
        Accessible.name: "Periode"
        options: ["Aujourd'hui", "7 jours", "Tout"]
        selection: tab.usage ? tab.usage.period : 1
        onChosen: index => tab.usage.period = index
    }

    Row {
        width: parent.width
        spacing: 10
        Repeater {
            model: tab.usage ? tab.usage.cards : []
            delegate: StatCard {
                required property var modelData
                required property int index
                objectName: "statCard" + index
                width: (parent.width - 30) / 4
                title: modelData.title
                value: modelData.value
                symbol: modelData.symbol
            }
        }
    }

    PlainText {
        objectName: "usageEmpty"
        visible: tab.usage !== null && tab.usage.empty
        width: parent.width
        topPadding: 8
        text: "Aucune generation sur cette periode. Les chiffres se remplissent au fil des conversations et missions."
        font.pixelSize: 11
        color: Theme.textTertiary
        wrapMode: Text.Wrap
    }

    Column {
        objectName: "breakdown"
        visible: tab.usage !== null && !tab.usage.empty
        width: parent.width
        spacing: 6
        GroupTitle {
            text: "Par modele"
        }
        Repeater {
            model: tab.usage ? tab.usage.rows : []
            delegate: Column {
                id: row
                required property var modelData
                required property int index
                objectName: "modelRow" + index
                width: parent.width
                spacing: 3
                Item {
                    width: parent.width
                    height: Math.max(key.implicitHeight, detail.implicitHeight)
                    PlainText {
                        id: key
                        objectName: "modelKey"
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, parent.width - detail.implicitWidth - 12)
                        text: row.modelData.key
                        font.pixelSize: 11
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    PlainText {
                        id: detail
                        objectName: "modelDetail"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.modelData.detail
                        font.family: "monospace"
                        font.pixelSize: 9
                        color: Theme.textTertiary
                    }
                }
                Item {
                    width: parent.width
                    height: 5
                    Rectangle {
                        anchors.fill: parent
                        radius: height / 2
                        color: Theme.surfaceHover
                    }
                    Rectangle {
                        objectName: "modelBar"
                        width: Math.max(3, parent.width * row.modelData.fraction)
                        height: parent.height
                        radius: height / 2
                        color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.75)
                    }
                }
            }
        }
    }
}
