import QtQuick
import Korvu.Main

// A view of the window made from its own file when it is first needed, and given the root view.
// A file loaded by its address is compiled only then; a view named in place would be compiled
// with the window at start.
Loader {
    id: loader

    property AppView root: null

    // Given before anything else: what a view does as it shows reads the root view.
    onLoaded: item.root = Qt.binding(() => loader.root)
}
