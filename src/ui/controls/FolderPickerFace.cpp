#include "ui/controls/FolderPickerFace.h"

#include "ui/controls/PickerFaces.h"

FolderPickerFace* FolderPickerFace::create(QQmlEngine* engine, QJSEngine*) {
    if (engine) install(*engine);
    return new FolderPickerFace;
}

void FolderPickerFace::install(QQmlEngine& engine) {
    PickerFaces::install(engine);
}
