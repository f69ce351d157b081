#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

/// The face of Qt's own folder picker, which a folder picker (FolderPickerDialog.qml) shows
/// where the desktop offers none: QtFolderPicker.qml in place of Qt's, in French, in the
/// window's colours, choosing a typed folder as typed. A folder picker reads `installed` as it
/// is made, which puts the face into its engine once; the desktop's own picker, where the
/// platform gives one, is left as it is.
class FolderPickerFace : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool installed READ installed CONSTANT)

public:
    static FolderPickerFace* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    // Qt's picker in that engine is drawn by ours from now on; once per engine.
    static void install(QQmlEngine& engine);
    [[nodiscard]] bool installed() const { return true; }

private:
    // Made by create() only: QML would otherwise make it without the engine.
    FolderPickerFace() = default;
};
