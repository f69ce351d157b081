import QtQuick
import QtQuick.Controls.Basic
import Korvu.Controls
import Korvu.Panel

// The restore points of the project's workspace, newest first, each with its "Restaurer"
// button; a restore is asked for first, then the whole workspace returns to that point.
Item {
    id: sheet

    property CheckpointSheetController controller: null

    implicitWidth: 440
    implicitHeight: 380

    Column {
        anchors.fill: parent

        Item {
            width: parent.width
            height: 56
            PlainText {
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                text: "Points de restauration"
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
            IconButton {
                objectName: "closeCheckpoints"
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
        FailureLine {
            id: failureLine
            objectName: "checkpointsFailure"
            width: parent.width
            leftPadding: 16
            rightPadding: 16
            topPadding: 8
            bottomPadding: 8
            text: sheet.controller ? sheet.controller.failure : ""
        }
        PlainText {
            objectName: "checkpointsNotice"
            visible: sheet.controller !== null
                     && (sheet.controller.foreignRepo
                         || (sheet.controller.loaded && sheet.controller.isEmpty))
            width: parent.width
            padding: 20
            wrapMode: Text.Wrap
            text: sheet.controller && sheet.controller.foreignRepo
                  ? "Ce workspace a son propre depot git : Korvu n'y touche pas.\nUtilise git directement pour revenir en arriere."
                  : "Aucun point pour l'instant. Un instantane est pris avant et apres chaque tache de l'agent."
            font.pixelSize: 12
            color: Theme.textSecondary
        }
        ListView {
            id: list
            objectName: "checkpointList"
            visible: sheet.controller !== null && !sheet.controller.foreignRepo
                     && !sheet.controller.isEmpty
            width: parent.width
            height: sheet.height - 57 - (failureLine.visible ? failureLine.height : 0)
            clip: true
            topMargin: 8
            bottomMargin: 8
            spacing: 2
            boundsBehavior: Flickable.StopAtBounds
            model: sheet.controller ? sheet.controller.points : null
            ScrollBar.vertical: ScrollBar {
                policy: ScrollBar.AsNeeded
            }
            // One stop of Tab; the arrows go from row to row.
            OneTabStop {
                view: list
            }
            Accessible.role: Accessible.List
            Accessible.name: "Points de restauration"
            delegate: Item {
                id: pointRow
                required property string pointId
                required property string label
                required property string date
                objectName: "point:" + pointId
                width: list.width
                height: texts.implicitHeight + 14
                SymbolIcon {
                    id: clock
                    x: 14
                    anchors.verticalCenter: parent.verticalCenter
                    name: "clock.arrow.circlepath"
                    pointSize: 11
                    color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.7)
                }
                Column {
                    id: texts
                    anchors.left: clock.right
                    anchors.leftMargin: 10
                    anchors.right: restoreButton.left
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    PlainText {
                        width: parent.width
                        text: pointRow.label
                        font.pixelSize: 12
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        wrapMode: Text.NoWrap
                    }
                    PlainText {
                        text: pointRow.date
                        font.family: "monospace"
                        font.pixelSize: 10
                        color: Theme.textTertiary
                    }
                }
                ActionButton {
                    id: restoreButton
                    objectName: "restorePoint"
                    anchors.right: parent.right
                    anchors.rightMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Restaurer"
                    fontSize: 11
                    bordered: true
                    enabled: !sheet.controller.busy
                    // Named after its row: every row has one.
                    Accessible.name: "Restaurer " + TextBounds.isolated(TextBounds.line(pointRow.label, 120))
                    Accessible.description: TextBounds.name(pointRow.label)
                    onClicked: sheet.controller.ask(pointRow.pointId)
                }
            }
        }
    }

    ConfirmationCard {
        objectName: "restoreConfirmation"
        shown: sheet.controller !== null && sheet.controller.confirming !== ""
        title: "Restaurer ce point ?"
        message: "Tous les fichiers du workspace reviennent a cet instant. L'etat actuel est lui-meme sauvegarde avant."
                 + (sheet.controller && sheet.controller.uncovered !== ""
                    ? "\n" + sheet.controller.uncovered : "")
        confirmText: "Restaurer"
        onCancelled: sheet.controller.cancel()
        onConfirmed: sheet.controller.confirm()
    }
}
