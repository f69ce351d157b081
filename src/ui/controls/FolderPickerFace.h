#pragma once

#include <QObject>
#include <QUrl>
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

    // A path typed in a picker's field as the picker reads it: "~" and "~/…" in the home, the
    // trailing slashes dropped. Empty for a path that is not absolute or holds a control
    // character: such a path names nothing.
    Q_INVOKABLE QString expanded(const QString& typed) const;
    // Whether an expanded path names an existing folder, or an existing file that is no folder.
    Q_INVOKABLE bool isFolder(const QString& path) const;
    Q_INVOKABLE bool isFile(const QString& path) const;
    Q_INVOKABLE QUrl urlOf(const QString& path) const { return QUrl::fromLocalFile(path); }

private:
    // Made by create() only: QML would otherwise make it without the engine.
    FolderPickerFace() = default;
};
