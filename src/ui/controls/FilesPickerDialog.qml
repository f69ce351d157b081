import QtQuick.Dialogs
import Korvu.Controls

// The files picker that PickerLoader makes on demand: the desktop's own where Qt's platform
// integration offers one (the GTK dialog, the XDG desktop portal), else Qt's, drawn in French
// by QtFilesPicker.qml, where several files can be chosen at once.
FileDialog {
    // Read as the picker is made, before its face is loaded.
    readonly property bool faceInstalled: FilesPickerFace.installed

    // The files chosen: those our face left, else the desktop's picker's.
    function chosenFiles() {
        const left = FilesPickerFace.take()
        return left.length > 0 ? left : selectedFiles
    }

    fileMode: FileDialog.OpenFiles
    title: "Choisir des fichiers"
    acceptLabel: "Choisir"
    rejectLabel: "Annuler"
}
