import QtQuick.Dialogs

// The folder picker that PickerLoader makes on demand.
FolderDialog {}
