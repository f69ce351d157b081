#include "ui/controls/FolderPickerFace.h"

#include <QQmlAbstractUrlInterceptor>
#include <QQmlEngine>
#include <QUrl>

namespace {

// Qt loads its picker's face from this file of its own, through the engine that shows it.
const QUrl qtFace(
    QStringLiteral("qrc:/qt-project.org/imports/QtQuick/Dialogs/quickimpl/qml/FolderDialog.qml"));
const QUrl ourFace(QStringLiteral("qrc:/Korvu/Controls/QtFolderPicker.qml"));

class FaceInterceptor : public QQmlAbstractUrlInterceptor {
public:
    QUrl intercept(const QUrl& url, DataType type) override {
        return type == QmlFile && url == qtFace ? ourFace : url;
    }
};

// Engines keep a plain pointer to it: it lives as long as the process.
FaceInterceptor& interceptor() {
    static FaceInterceptor* shared = new FaceInterceptor;
    return *shared;
}

} // namespace

FolderPickerFace* FolderPickerFace::create(QQmlEngine* engine, QJSEngine*) {
    if (engine) install(*engine);
    return new FolderPickerFace;
}

void FolderPickerFace::install(QQmlEngine& engine) {
    if (!engine.urlInterceptors().contains(&interceptor()))
        engine.addUrlInterceptor(&interceptor());
}
