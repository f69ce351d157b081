import QtQuick
import QtQuick.Templates as T
import Korvu.Controls
import Korvu.Account

// The terms row of both gates: the box, then the sentence whose two links open the product's
// pages. The box is one control (a check box for a screen reader); a link never ticks it.
Item {
    id: row

    property bool coche: false

    signal basculer

    implicitHeight: Math.max(box.height, sentence.implicitHeight)

    T.AbstractButton {
        id: box
        objectName: "caseCgu"
        width: 18
        height: 18
        checkable: false
        focusPolicy: Qt.TabFocus
        Accessible.role: Accessible.CheckBox
        Accessible.name: "J'accepte les conditions d'utilisation et la politique de confidentialité"
        Accessible.checkable: true
        Accessible.checked: row.coche
        Accessible.onPressAction: row.basculer()
        Accessible.onToggleAction: row.basculer()
        onClicked: row.basculer()
        Keys.onReturnPressed: row.basculer()
        Keys.onEnterPressed: row.basculer()

        SymbolIcon {
            anchors.centerIn: parent
            name: row.coche ? "checkmark.square.fill" : "square"
            pointSize: 13
            color: row.coche ? Theme.accent : Theme.textTertiary
        }
        FocusRing {}
    }
    Text {
        id: sentence
        objectName: "libelleCgu"
        x: box.width + 9
        width: row.width - x
        text: LibelleCgu.texte
        textFormat: Text.StyledText
        wrapMode: Text.Wrap
        font.pixelSize: 11
        color: Theme.textSecondary
        linkColor: Theme.accent
        Accessible.role: Accessible.StaticText
        Accessible.name: "J'accepte les conditions d'utilisation et la politique de confidentialité de Korvu."
        onLinkActivated: link => LibelleCgu.ouvrir(link)
        HoverHandler {
            cursorShape: sentence.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
        }
    }
}
