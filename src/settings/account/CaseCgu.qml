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

    // A check box on the bus: the Templates' own, checkable, whose role Qt keeps (a role set on
    // an AbstractButton never reaches the bus). Ticked by its owner only.
    T.CheckBox {
        id: box
        objectName: "caseCgu"
        width: 18
        height: 18
        checked: row.coche
        focusPolicy: Qt.TabFocus
        Accessible.role: Accessible.CheckBox
        Accessible.name: "J'accepte les conditions d'utilisation et la politique de confidentialité"
        Accessible.checkable: true
        Accessible.checked: row.coche
        Accessible.onPressAction: row.basculer()
        Accessible.onToggleAction: row.basculer()
        onClicked: {
            checked = Qt.binding(() => row.coche)
            row.basculer()
        }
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
    // Words wrap one by one; each link is a control of its own, reached by Tab.
    Flow {
        id: sentence
        objectName: "libelleCgu"
        x: box.width + 9
        width: row.width - x
        spacing: 3
        Repeater {
            model: LibelleCgu.morceaux
            delegate: Loader {
                required property var modelData
                sourceComponent: modelData.lien === "" ? mot : lien
                Component {
                    id: mot
                    PlainText {
                        text: modelData.texte
                        font.pixelSize: 11
                        color: Theme.textSecondary
                    }
                }
                Component {
                    id: lien
                    // A plain item: a role set on an AbstractButton never reaches the bus.
                    Item {
                        id: link
                        objectName: "lien-" + modelData.lien
                        readonly property string text: modelData.texte
                        function ouvrir() {
                            LibelleCgu.ouvrir(modelData.lien)
                        }
                        implicitWidth: label.implicitWidth
                        implicitHeight: label.implicitHeight
                        activeFocusOnTab: true
                        Accessible.role: Accessible.Link
                        Accessible.name: text
                        Accessible.onPressAction: link.ouvrir()
                        Keys.onReturnPressed: link.ouvrir()
                        Keys.onEnterPressed: link.ouvrir()
                        Keys.onSpacePressed: event => {
                            if (!event.isAutoRepeat)
                                link.ouvrir()
                        }
                        TapHandler {
                            gesturePolicy: TapHandler.WithinBounds
                            onTapped: link.ouvrir()
                        }
                        HoverHandler {
                            cursorShape: Qt.PointingHandCursor
                        }
                        PlainText {
                            id: label
                            text: link.text
                            font.pixelSize: 11
                            font.underline: true
                            color: Theme.accent
                            Accessible.ignored: true
                        }
                        FocusRing {
                            anchors.margins: -1
                        }
                    }
                }
            }
        }
    }
}
