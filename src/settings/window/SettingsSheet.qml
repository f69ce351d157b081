import QtQuick
import Korvu.Controls
import Korvu.Settings

// The settings window: the sidebar of tabs on the left, the selected tab's title, subtitle and
// page on the right, with the close button in the header. The state is `settings`'s; the
// owner opens it (settings.open) before showing this and closes it on `closeRequested`.
Item {
    id: sheet

    property SettingsWindow settings: null

    signal closeRequested

    implicitWidth: 840
    implicitHeight: 560

    Component.onCompleted: if (settings) settings.shown()
    Component.onDestruction: if (settings) settings.hidden()

    Connections {
        target: sheet.settings
        function onDismissRequested() {
            sheet.closeRequested()
        }
    }

    // The sheet's rounded corners stay visible: the sidebar rounds the left ones, the content
    // the right ones.
    Rectangle {
        id: sidebar
        width: 176
        height: parent.height
        radius: Theme.R.lg
        color: Theme.panel
        Rectangle {
            x: Theme.R.lg
            width: parent.width - x
            height: parent.height
            color: Theme.panel
        }
        Column {
            width: parent.width
            spacing: 2
            PlainText {
                leftPadding: 18
                rightPadding: 18
                topPadding: 16
                bottomPadding: 10
                text: "Reglages"
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Theme.text
            }
            Repeater {
                model: sheet.settings ? sheet.settings.sections : []
                delegate: SidebarRow {
                    required property var modelData
                    objectName: "tab" + modelData.id
                    x: 8
                    width: sidebar.width - 16
                    symbol: modelData.symbol
                    text: modelData.title
                    selected: sheet.settings.tab === modelData.id
                    onClicked: sheet.settings.tab = modelData.id
                }
            }
        }
    }
    Rectangle {
        id: divider
        x: sidebar.width
        width: 1
        height: parent.height
        color: Theme.border
    }
    Rectangle {
        id: content
        x: divider.x + 1
        width: parent.width - x
        height: parent.height
        radius: Theme.R.lg
        color: Theme.bg
        Rectangle {
            width: parent.width - Theme.R.lg
            height: parent.height
            color: Theme.bg
        }

        Item {
            id: header
            width: parent.width
            height: titles.implicitHeight + 30
            Column {
                id: titles
                x: 22
                y: 18
                width: parent.width - 44 - close.width - 12
                spacing: 3
                PlainText {
                    objectName: "tabTitle"
                    text: sheet.settings ? sheet.settings.title : ""
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                    color: Theme.text
                }
                PlainText {
                    objectName: "tabSubtitle"
                    width: parent.width
                    text: sheet.settings ? sheet.settings.subtitle : ""
                    font.pixelSize: 11
                    color: Theme.textTertiary
                    elide: Text.ElideRight
                }
            }
            IconButton {
                id: close
                objectName: "closeSheet"
                x: parent.width - 22 - width
                y: 18
                systemName: "xmark"
                size: 11
                side: 24
                tint: Theme.textSecondary
                action: () => sheet.closeRequested()
            }
        }
        Loader {
            id: page
            objectName: "tabPage"
            y: header.height
            width: parent.width
            height: parent.height - y
            sourceComponent: {
                if (!sheet.settings)
                    return null
                switch (sheet.settings.tab) {
                case 0:
                    return generalTab
                case 1:
                    return modelsTab
                case 2:
                    return connectorsTab
                case 3:
                    return mailTab
                case 4:
                    return usageTab
                case 6:
                    return accountTab
                }
                return updateTab
            }
        }
    }

    Component {
        id: generalTab
        GeneralTab {
            general: sheet.settings.general
        }
    }
    Component {
        id: modelsTab
        ModelsTab {
            models: sheet.settings.models
        }
    }
    Component {
        id: connectorsTab
        ConnectorsTab {
            connectors: sheet.settings.connectors
        }
    }
    Component {
        id: mailTab
        MailTab {
            mail: sheet.settings.mail
        }
    }
    Component {
        id: usageTab
        UsageTab {
            usage: sheet.settings.usage
            account: sheet.settings.account
        }
    }
    Component {
        id: accountTab
        AccountTab {
            account: sheet.settings.account
        }
    }
    Component {
        id: updateTab
        UpdateTab {
            updates: sheet.settings.updates
        }
    }

    MailConfirmation {
        anchors.fill: parent
        mail: sheet.settings ? sheet.settings.mail : null
    }
}
