import QtQuick
import QtQuick.Controls.Basic as C
import QtQuick.Templates as T
import Korvu.Controls
import Korvu.Mail

// The desk: its header (with the ribbon when open), the list of turns with the busy line at
// its end, and the command bar; the reading folder over it while a mail is open. Shown, it
// asks the desk model to start (a fetch while the store holds no mail). A turn added or
// removed at the end brings the new last turn into view.
Item {
    id: bureau

    property CourrielZoneControleur controleur: null

    readonly property bool enCours: controleur ? controleur.enCours : false

    objectName: "bureau"

    Component.onCompleted: if (controleur) controleur.demarrer()
    Component.onDestruction: if (controleur) controleur.oublierRuban()

    TitreBureauView {
        id: titre
        width: parent.width
        controleur: bureau.controleur
    }

    PlainText {
        id: perdue
        objectName: "configurationPerdue"
        anchors.top: titre.bottom
        width: parent.width
        visible: bureau.controleur ? bureau.controleur.configurationPerdue : false
        padding: 16
        wrapMode: Text.Wrap
        text: "La configuration a été perdue — reviens en arrière pour la refaire."
        font.pixelSize: 12
        color: Theme.textSecondary
    }

    ListView {
        id: liste
        objectName: "listeTours"
        // Under the warning while it shows; its height follows its wrapped text, so it is not
        // bound here (a height bound to the text's own height loops).
        anchors.top: perdue.visible ? perdue.bottom : titre.bottom
        anchors.bottom: barre.top
        width: parent.width
        clip: true
        spacing: 10
        topMargin: 16
        bottomMargin: 16
        boundsBehavior: Flickable.StopAtBounds
        model: bureau.controleur ? bureau.controleur.tours : null
        C.ScrollBar.vertical: C.ScrollBar {
            policy: C.ScrollBar.AsNeeded
        }
        // Off-screen rows stay built: a draft card keeps its instruction row and text.
        cacheBuffer: 100000
        // Off-screen rows are on the Tab chain: Tab goes through them in the order shown and
        // brings each into view.
        VisualTabOrder {
            view: liste
        }
        // A new turn fades in. Not as the view's add transition: the view keeps a row in
        // transition where it started, and a row above that changed height meanwhile (a sent
        // draft loses its buttons as its trace arrives) left a blank until the next change.
        delegate: TourView {
            id: ligneTour
            width: liste.width - 32
            x: 16
            controleur: bureau.controleur
            ListView.onAdd: apparition.start()
            NumberAnimation {
                id: apparition
                target: ligneTour
                property: "opacity"
                from: 0
                to: 1
                duration: 200
            }
        }
        footer: Item {
            width: liste.width
            height: (bureau.enCours ? 30 : 0)
                    + (ligneNonEnregistree.visible ? ligneNonEnregistree.implicitHeight + 8 : 0)
                    + (ligneIllisible.visible ? ligneIllisible.implicitHeight + 8 : 0)
            // What the settings file refused: the desk's turns are not stored as shown.
            FailureLine {
                id: ligneNonEnregistree
                objectName: "ligneNonEnregistree"
                x: 16 + 26
                y: bureau.enCours ? 30 : 0
                width: parent.width - 2 * (16 + 26)
                text: bureau.controleur ? bureau.controleur.echecSauvegarde : ""
                color: Theme.warning
            }
            // What the desk could not read back of its records, and where their copies are.
            FailureLine {
                id: ligneIllisible
                objectName: "ligneIllisible"
                x: 16 + 26
                y: (bureau.enCours ? 30 : 0)
                   + (ligneNonEnregistree.visible ? ligneNonEnregistree.implicitHeight + 8 : 0)
                width: parent.width - 2 * (16 + 26)
                text: bureau.controleur ? bureau.controleur.illisible : ""
                color: Theme.warning
            }
            Row {
                objectName: "ligneOccupee"
                visible: bureau.enCours
                x: 16 + 26
                y: (30 - height) / 2
                spacing: 8
                Roue {
                    anchors.verticalCenter: parent.verticalCenter
                    taille: 11
                    couleur: Theme.textTertiary
                }
                PlainText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "le secrétaire lit…"
                    font.pixelSize: 11
                    color: Theme.textTertiary
                }
            }
        }
        remove: Transition {
            NumberAnimation {
                property: "opacity"
                to: 0
                duration: 200
            }
        }

        // The scroll rule: the new last turn's bottom edge comes into view. Only a change of
        // the last turn scrolls; a desk just made starts at its top.
        Connections {
            target: bureau.controleur
            function onDernierTourIdChanged() {
                if (bureau.controleur.dernierTourId !== "") Qt.callLater(liste.defilerALaFin)
            }
        }
        function defilerALaFin() {
            const depart = contentY
            positionViewAtEnd()
            const arrivee = contentY
            contentY = depart
            defilement.from = depart
            defilement.to = arrivee
            defilement.restart()
        }
        NumberAnimation {
            id: defilement
            target: liste
            property: "contentY"
            duration: 250
            easing.type: Easing.OutQuad
        }
    }

    BarreBureauView {
        id: barre
        anchors.bottom: parent.bottom
        width: parent.width
        controleur: bureau.controleur
    }

    // The reading folder: a sheet over the desk while a mail is open, keyed by the mail's id.
    // Another mail gets a new folder: its own reader, height and preparation state. It holds the
    // window as the window's sheets do: Tab goes round its own controls, nothing else takes a
    // click or a key, and the window counts it among its sheets, so that what lies behind is
    // out of a screen reader's view too.
    Loader {
        id: dossier
        objectName: "dossierLoader"
        anchors.fill: parent
        active: false
        readonly property string cle: bureau.controleur && bureau.controleur.dossierOuvert
                                      ? bureau.controleur.dossier.id : ""
        function suivre() {
            active = false
            active = cle !== ""
        }
        onCleChanged: suivre()
        Component.onCompleted: suivre()
        // A modal popup: the window holds what lies behind it and gives the focus back as it
        // closes (see ModalPopups).
        sourceComponent: T.Popup {
            id: feuille

            parent: dossier
            width: dossier.width
            height: dossier.height
            modal: true
            // The folder draws its own veil, over the desk only.
            dim: false
            focus: true
            closePolicy: T.Popup.NoAutoClose
            padding: 0
            visible: true
            contentItem: DossierLectureView {
                controleur: bureau.controleur
            }
        }
    }
}
