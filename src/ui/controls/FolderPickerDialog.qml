import QtQuick.Dialogs
import Korvu.Controls

// The folder picker that PickerLoader makes on demand: the desktop's own where Qt's platform
// integration offers one (the GTK dialog, the XDG desktop portal), else Qt's, drawn in French
// by QtFolderPicker.qml.
FolderDialog {
    // Read as the picker is made, before its face is loaded.
    readonly property bool faceInstalled: FolderPickerFace.installed

    title: "Choisir un dossier"
    acceptLabel: "Choisir"
    rejectLabel: "Annuler"
}
