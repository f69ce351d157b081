import QtQuick

// One of Qt's file or folder pickers, made the first time it is asked for: the plugin that draws
// them loads with the first one made, and the window starts sooner without it.
Loader {
    id: picker

    // Picks a folder rather than one or more files.
    property bool folder: false
    property string title: ""
    property var nameFilters: []
    // Where the picker opens; its own choice while empty.
    property url currentFolder

    // The folder picked, or the files, as URLs.
    signal picked(var urls)
    signal cancelled

    active: false
    // Resolved here: a plain name would be read against the file that places the picker.
    source: Qt.resolvedUrl(folder ? "FolderPickerDialog.qml" : "FilesPickerDialog.qml")

    function open() {
        active = true
        item.open()
    }
    function close() {
        if (item)
            item.close()
    }

    Binding {
        target: picker.item
        when: picker.title !== ""
        property: "title"
        value: picker.title
    }
    // A files picker never shows Qt's own English filter: every file, said in French.
    Binding {
        target: picker.item
        when: !picker.folder
        property: "nameFilters"
        value: picker.nameFilters.length > 0 ? picker.nameFilters : ["Tous les fichiers (*)"]
    }
    Binding {
        target: picker.item
        when: picker.currentFolder.toString() !== ""
        property: "currentFolder"
        value: picker.currentFolder
    }
    Connections {
        target: picker.item
        function onAccepted() {
            picker.picked(picker.folder ? [picker.item.selectedFolder] : picker.item.chosenFiles())
        }
        function onRejected() {
            picker.cancelled()
        }
    }
}
