import QtQuick
import Korvu.Mail
import Korvu.Main

CourrielZone {
    property AppView root: null

    controleur: root ? root.courriel : null
}
