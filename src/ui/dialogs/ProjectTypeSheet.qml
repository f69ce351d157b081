import QtQuick
import Korvu.Controls
import Korvu.Dialogs

// The choice of a new project's kind: a new isolated workspace, a folder of the user, or a
// clone of a repository, whose address is typed here. Confirming hands the choice on.
Column {
    id: sheet

    property ProjectKindChooser chooser: null

    readonly property var kinds: [{
            "symbol": "folder.badge.plus",
            "title": "Nouveau projet",
            "text": "Korvu cree un espace de travail vierge et range tout dedans. Ideal pour demarrer."
        }, {
            "symbol": "folder.badge.gearshape",
            "title": "Dossier existant",
            "text": "L'agent travaille directement dans un dossier de ton ordinateur. Chaque modification demande ton accord."
        }, {
            "symbol": "arrow.triangle.branch",
            "title": "Depot GitHub",
            "text": "Clone un depot de ton GitHub (ou public). L'agent travaille sur des branches et peut ouvrir des pull requests."
        }]
    readonly property bool cloning: chooser !== null && chooser.choice === 2

    width: 640
    spacing: 0

    Item {
        width: parent.width
        height: 60
        PlainText {
            x: 18
            anchors.verticalCenter: parent.verticalCenter
            text: "Creer un projet"
            font.pixelSize: 15
            font.weight: Font.DemiBold
        }
        IconButton {
            objectName: "closeProjectType"
            x: parent.width - 18 - width
            anchors.verticalCenter: parent.verticalCenter
            systemName: "xmark"
            size: 11
            side: 24
            action: () => sheet.chooser.dismiss()
        }
    }
    Item {
        width: parent.width
        height: caption.implicitHeight + 8
        PlainText {
            id: caption
            x: 18
            text: "Type de projet"
            font.pixelSize: 12
            color: Theme.textSecondary
        }
    }
    Item {
        width: parent.width
        height: cards.height
        Row {
            id: cards
            x: 18
            spacing: 10
            readonly property real cardWidth: (sheet.width - 36 - 2 * spacing) / 3
            readonly property real tallest: Math.max(card0.implicitHeight, card1.implicitHeight,
                                                     card2.implicitHeight)
            KindCard {
                id: card0
                objectName: "kindCard0"
                width: cards.cardWidth
                height: cards.tallest
                symbol: sheet.kinds[0].symbol
                title: sheet.kinds[0].title
                description: sheet.kinds[0].text
                selected: sheet.chooser !== null && sheet.chooser.choice === 0
                onClicked: sheet.chooser.choice = 0
            }
            KindCard {
                id: card1
                objectName: "kindCard1"
                width: cards.cardWidth
                height: cards.tallest
                symbol: sheet.kinds[1].symbol
                title: sheet.kinds[1].title
                description: sheet.kinds[1].text
                selected: sheet.chooser !== null && sheet.chooser.choice === 1
                onClicked: sheet.chooser.choice = 1
            }
            KindCard {
                id: card2
                objectName: "kindCard2"
                width: cards.cardWidth
                height: cards.tallest
                symbol: sheet.kinds[2].symbol
                title: sheet.kinds[2].title
                description: sheet.kinds[2].text
                selected: sheet.cloning
                onClicked: sheet.chooser.choice = 2
            }
        }
    }
    // The repository's address, only for a clone.
    Item {
        width: parent.width
        height: visible ? addressCard.height + 10 : 0
        visible: sheet.cloning
        Rectangle {
            id: addressCard
            x: 18
            y: 10
            width: parent.width - 36
            height: 34
            radius: Theme.R.sm
            color: Theme.surface
            border.color: repoField.activeFocus ? Theme.accent : Theme.border
            SymbolIcon {
                id: linkIcon
                x: 10
                anchors.verticalCenter: parent.verticalCenter
                name: "link"
                pointSize: 10
                color: Theme.textTertiary
            }
            FormTextField {
                id: repoField
                objectName: "repoField"
                anchors.left: linkIcon.right
                anchors.leftMargin: 0
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                leftPadding: 6
                fontSize: 12
                monospaced: true
                background: null
                placeholderText: "https://github.com/owner/repo — ou simplement owner/repo"
                Accessible.name: "Adresse du depot"
                text: sheet.chooser ? sheet.chooser.repoURL : ""
                onTextEdited: sheet.chooser.repoURL = text
            }
        }
    }
    Item {
        width: parent.width
        height: problem.visible ? problem.implicitHeight + 6 : 0
        visible: problem.text !== ""
        FailureLine {
            id: problem
            objectName: "addressProblem"
            x: 18
            y: 6
            width: parent.width - 36
            text: sheet.chooser ? sheet.chooser.addressProblem : ""
            color: Theme.warning
        }
    }
    Item {
        width: parent.width
        height: confirm.height + 36
        SheetButton {
            id: confirm
            objectName: "confirmProjectType"
            x: parent.width - 18 - width
            y: 18
            prominent: true
            sidePadding: 18
            text: sheet.chooser ? sheet.chooser.confirmLabel : ""
            enabled: sheet.chooser !== null && sheet.chooser.canConfirm
            onClicked: sheet.chooser.confirm()
        }
    }
    // Return is the main button, but on a focused button.
    DefaultKey {
        sheet: sheet
        active: sheet.chooser !== null
        onPressed: sheet.chooser.confirm()
    }
}
