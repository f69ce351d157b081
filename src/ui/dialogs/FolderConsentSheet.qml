import QtQuick
import Korvu.Controls

// What the agent may do in a folder of the user, before the folder becomes a project: its
// path, four statements, and the go-ahead.
Column {
    id: sheet

    property string folder

    signal accepted
    signal cancelled

    width: 520
    spacing: 0

    Row {
        x: 18
        height: 56
        spacing: 8
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "folder.badge.gearshape"
            pointSize: 14
            color: Theme.warning
        }
        PlainText {
            anchors.verticalCenter: parent.verticalCenter
            text: "Ouvrir ton dossier a l'agent"
            font.pixelSize: 14
            font.weight: Font.DemiBold
        }
    }
    Rectangle {
        width: parent.width
        height: 1
        color: Theme.border
    }
    Column {
        x: 18
        width: sheet.width - 36
        topPadding: 18
        bottomPadding: 0
        spacing: 12
        Rectangle {
            width: parent.width
            height: path.height + 20
            radius: Theme.R.sm
            color: Theme.surface
            border.color: Theme.border
            // At most two lines; a longer path loses its start, so the folder's own name shows.
            TextMetrics {
                id: pathMetrics
                font: path.font
                text: sheet.folder
                elide: Text.ElideLeft
                elideWidth: 2 * path.width - 2 * path.font.pixelSize
            }
            PlainText {
                id: path
                objectName: "folderPath"
                x: 10
                y: 10
                width: parent.width - 20
                text: pathMetrics.elidedText
                wrapMode: Text.WrapAnywhere
                maximumLineCount: 2
                font.family: "monospace"
                font.pixelSize: 11
                color: Theme.textSecondary
                Accessible.name: TextBounds.name(sheet.folder)
            }
        }
        StatementRow {
            width: parent.width
            symbol: "pencil"
            title: "Ce que l'agent pourra faire"
            text: "Creer, modifier et supprimer des fichiers DANS ce dossier — et uniquement dans celui-ci : le reste de ton ordinateur lui est interdit en ecriture par le systeme."
        }
        StatementRow {
            width: parent.width
            symbol: "hand.raised"
            title: "Tu gardes la main"
            text: "Chaque modification de fichier te sera demandee avant d'etre faite (tant que le mode Auto est eteint)."
        }
        StatementRow {
            width: parent.width
            symbol: "clock.arrow.circlepath"
            title: "Tout est annulable"
            text: "Un instantane est pris avant chaque tache : tu peux revenir en arriere, globalement ou fichier par fichier (clic droit → Historique du fichier)."
        }
        StatementRow {
            width: parent.width
            symbol: "externaldrive"
            title: "Conseil"
            text: "Pour un dossier precieux, garde une sauvegarde a jour (outil de sauvegarde ou copie) avant les grandes operations."
        }
    }
    Item {
        width: sheet.width
        height: buttons.height + 36
        Row {
            id: buttons
            x: sheet.width - 18 - width
            y: 18
            spacing: 8
            SheetButton {
                objectName: "cancelFolder"
                text: "Annuler"
                onClicked: sheet.cancelled()
            }
            SheetButton {
                objectName: "acceptFolder"
                text: "J'ai compris — ouvrir ce dossier"
                prominent: true
                approves: true
                onClicked: sheet.accepted()
            }
        }
    }
    // Guarded from its first frame: no key typed as it came, or held from before, consents.
    onVisibleChanged: if (visible) KeyPresses.guard(sheet)
    onFolderChanged: if (visible) KeyPresses.guard(sheet)
    DefaultKey {
        sheet: sheet
        approves: true
        onPressed: sheet.accepted()
    }
}
