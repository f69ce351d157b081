import QtQuick
import Korvu.Controls
import Korvu.Account

// The terms gate: the new terms must be accepted before work goes on, or put off for later.
Item {
    id: view

    readonly property PorteCgu porte: porte

    signal accepte
    signal refuse

    PorteCgu {
        id: porte
        onAccepte: view.accepte()
        onRefuse: view.refuse()
    }

    implicitWidth: 420
    implicitHeight: column.implicitHeight + 56

    Rectangle {
        anchors.fill: parent
        color: Theme.bg
        radius: Theme.R.lg
    }
    Column {
        id: column
        x: 28
        y: 28
        width: parent.width - 56
        spacing: 16

        Row {
            spacing: 10
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "doc.text.fill"
                pointSize: 22
                color: Theme.accent
            }
            PlainText {
                anchors.verticalCenter: parent.verticalCenter
                text: "Les conditions ont changé"
                font.pixelSize: 17
                font.weight: Font.DemiBold
                Accessible.role: Accessible.Heading
            }
        }
        PlainText {
            width: parent.width
            text: "Korvu a mis à jour ses conditions d'utilisation et sa politique de confidentialité. Relis-les, puis accepte la nouvelle version pour continuer à travailler."
            font.pixelSize: 12
            color: Theme.textSecondary
            wrapMode: Text.Wrap
        }
        CaseCgu {
            width: parent.width
            coche: porte.acceptee
            onBasculer: porte.acceptee = !porte.acceptee
        }
        FailureLine {
            objectName: "erreurCgu"
            width: parent.width
            text: porte.erreur
            color: Theme.warning
        }
        BoutonGate {
            objectName: "boutonAccepter"
            width: parent.width
            prominent: true
            text: "J'accepte la nouvelle version"
            enCours: porte.busy
            texteCache: true
            enabled: porte.acceptee && !porte.busy
            onClicked: porte.accepter()
        }
        LienDiscret {
            objectName: "plusTard"
            width: parent.width
            text: "Plus tard"
            onClicked: porte.plusTard()
        }
    }
}
