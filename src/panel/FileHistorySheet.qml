import QtQuick
import QtQuick.Controls.Basic
import Korvu.Controls
import Korvu.Panel

// The versions of one file that the restore points hold, newest first, beside the text of the
// one selected; "Retablir cette version" brings that one file back to it, after a question.
Item {
    id: sheet

    property FileHistoryController controller: null

    implicitWidth: 640
    implicitHeight: 420

    Column {
        anchors.fill: parent

        Item {
            width: parent.width
            height: 56
            Row {
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.right: closeButton.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                SymbolIcon {
                    id: clock
                    anchors.verticalCenter: parent.verticalCenter
                    name: "clock.arrow.circlepath"
                    pointSize: 12
                    color: Theme.accent
                }
                PlainText {
                    objectName: "historyPath"
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - clock.width - 8
                    text: sheet.controller ? sheet.controller.shownPath : ""
                    font.family: "monospace"
                    font.pixelSize: 12
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                    wrapMode: Text.NoWrap
                }
            }
            IconButton {
                id: closeButton
                objectName: "closeHistory"
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                systemName: "xmark"
                size: 11
                side: 24
                action: () => sheet.controller.close()
            }
        }
        Rectangle {
            width: parent.width
            height: 1
            color: Theme.border
        }
        PlainText {
            objectName: "historyNotice"
            visible: sheet.controller !== null && sheet.controller.loaded
                     && sheet.controller.isEmpty
            width: parent.width
            padding: 20
            text: "Aucune version enregistree pour ce fichier.\nUn instantane est pris avant et apres chaque tache de l'agent."
            font.pixelSize: 12
            color: Theme.textSecondary
        }
        SplitView {
            id: split
            visible: sheet.controller !== null && !sheet.controller.isEmpty
            width: parent.width
            height: sheet.height - 57
            handle: Rectangle {
                implicitWidth: 1
                color: Theme.border
            }
            ListView {
                id: versions
                objectName: "versionList"
                SplitView.minimumWidth: 180
                SplitView.maximumWidth: 240
                SplitView.preferredWidth: 210
                clip: true
                topMargin: 8
                bottomMargin: 8
                leftMargin: 8
                rightMargin: 8
                spacing: 2
                boundsBehavior: Flickable.StopAtBounds
                model: sheet.controller ? sheet.controller.versions : null
                ScrollBar.vertical: ScrollBar {
                    policy: ScrollBar.AsNeeded
                }
                // One stop of Tab; the arrows go from row to row.
                OneTabStop {
                    view: versions
                }
                Accessible.role: Accessible.List
                Accessible.name: "Versions"
                delegate: VersionRow {
                    width: versions.width - 16
                    onClicked: sheet.controller.select(pointId)
                }
            }
            Column {
                SplitView.fillWidth: true
                ScrollView {
                    width: parent.width
                    height: parent.height - 1 - restoreRow.height
                    clip: true
                    SelectableText {
                        objectName: "historyPreview"
                        width: split.width - versions.width - 1
                        padding: 12
                        wrapMode: TextEdit.Wrap
                        text: sheet.controller && sheet.controller.preview !== ""
                              ? sheet.controller.preview : "(fichier absent de cette version)"
                        font.family: "monospace"
                        font.pixelSize: 11
                        color: Theme.textSecondary
                    }
                }
                Rectangle {
                    width: parent.width
                    height: 1
                    color: Theme.border
                }
                Item {
                    id: restoreRow
                    width: parent.width
                    height: Math.max(restoreButton.height, restoreFailure.implicitHeight) + 20
                    FailureLine {
                        id: restoreFailure
                        objectName: "historyFailure"
                        anchors.left: parent.left
                        anchors.leftMargin: 12
                        anchors.right: restoreButton.left
                        anchors.rightMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        text: sheet.controller ? sheet.controller.failure : ""
                    }
                    ActionButton {
                        id: restoreButton
                        objectName: "restoreVersion"
                        anchors.right: parent.right
                        anchors.rightMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Retablir cette version"
                        prominent: true
                        enabled: sheet.controller !== null && sheet.controller.canRestore
                                 && !sheet.controller.busy
                        onClicked: sheet.controller.ask()
                    }
                }
            }
        }
    }

    ConfirmationCard {
        objectName: "restoreFileConfirmation"
        shown: sheet.controller !== null && sheet.controller.confirming
        title: "Retablir « " + (sheet.controller ? sheet.controller.path : "") + " » ?"
        message: "Seul ce fichier revient a la version choisie. L'etat actuel est sauvegarde avant."
        confirmText: "Retablir"
        onCancelled: sheet.controller.cancel()
        onConfirmed: sheet.controller.confirm()
    }
}
