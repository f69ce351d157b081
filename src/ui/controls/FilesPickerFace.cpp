/*
 * Puts the picker face into a QML engine as that engine creates this singleton.
 */
#include "ui/controls/FilesPickerFace.h"

#include "ui/controls/PickerFaces.h"

FilesPickerFace* FilesPickerFace::create(QQmlEngine* engine, QJSEngine*) {
    if (engine) install(*engine);
    return new FilesPickerFace;
}

void FilesPickerFace::install(QQmlEngine& engine) {
    PickerFaces::install(engine);
}
