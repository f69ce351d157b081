import QtQuick.Dialogs

// The files picker that PickerLoader makes on demand.
FileDialog {
    fileMode: FileDialog.OpenFiles
}
