#pragma once

class QQmlEngine;

/// Our faces of Qt's own folder and files pickers (QtFolderPicker.qml and QtFilesPicker.qml),
/// which Qt loads from files of its own through the engine that shows them.
namespace PickerFaces {

// Qt's pickers in that engine are drawn by ours from now on; once per engine.
void install(QQmlEngine& engine);

} // namespace PickerFaces
