#include "ui/controls/FilesPickerFace.h"

#include <QQmlAbstractUrlInterceptor>
#include <QQmlEngine>

namespace {

// Qt loads its files picker's face from this file of its own, through the engine that shows it.
const QUrl qtFilesFace(
    QStringLiteral("qrc:/qt-project.org/imports/QtQuick/Dialogs/quickimpl/qml/FileDialog.qml"));
const QUrl ourFilesFace(QStringLiteral("qrc:/Korvu/Controls/QtFilesPicker.qml"));

class FilesFaceInterceptor : public QQmlAbstractUrlInterceptor {
public:
    QUrl intercept(const QUrl& url, DataType type) override {
        return type == QmlFile && url == qtFilesFace ? ourFilesFace : url;
    }
};

// Engines keep a plain pointer to it: it lives as long as the process.
FilesFaceInterceptor& filesFaceInterceptor() {
    static FilesFaceInterceptor* shared = new FilesFaceInterceptor;
    return *shared;
}

} // namespace

FilesPickerFace* FilesPickerFace::create(QQmlEngine* engine, QJSEngine*) {
    if (engine) install(*engine);
    return new FilesPickerFace;
}

void FilesPickerFace::install(QQmlEngine& engine) {
    if (!engine.urlInterceptors().contains(&filesFaceInterceptor()))
        engine.addUrlInterceptor(&filesFaceInterceptor());
}
