#pragma once

#include <QList>
#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <utility>

class QJSEngine;
class QQmlEngine;

/// The face of Qt's own files picker, which a files picker (FilesPickerDialog.qml) shows where
/// the desktop offers none: QtFilesPicker.qml in place of Qt's, in French, in the window's
/// colours, where several files can be chosen at once. Qt's picker gives back one file only:
/// the face leaves here every file chosen as it accepts, and the picker takes them from here.
/// A files picker reads `installed` as it is made, which puts the face into its engine once;
/// the desktop's own picker, where the platform gives one, is left as it is.
class FilesPickerFace : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool installed READ installed CONSTANT)

public:
    static FilesPickerFace* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    // Qt's files picker in that engine is drawn by ours from now on; once per engine.
    static void install(QQmlEngine& engine);
    [[nodiscard]] bool installed() const { return true; }

    // Called by the face as it accepts: the files chosen, in the order of its rows.
    Q_INVOKABLE void leave(const QList<QUrl>& files) { left = files; }
    // The files the face left, once: empty when the desktop's picker was shown.
    Q_INVOKABLE QList<QUrl> take() { return std::exchange(left, {}); }

private:
    // Made by create() only: QML would otherwise make it without the engine.
    FilesPickerFace() = default;

    QList<QUrl> left;
};
