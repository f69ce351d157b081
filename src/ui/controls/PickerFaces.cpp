/*
 * Redirects the QML files of Qt's folder and files pickers to the app's own as an engine resolves
 * their URLs, through one interceptor shared by the engines given to install().
 */
#include "ui/controls/PickerFaces.h"

#include <QQmlAbstractUrlInterceptor>
#include <QQmlEngine>
#include <QUrl>

namespace {

class PickerFaceInterceptor : public QQmlAbstractUrlInterceptor {
public:
    QUrl intercept(const QUrl& url, DataType type) override {
        static const QUrl qtFolder(QStringLiteral(
            "qrc:/qt-project.org/imports/QtQuick/Dialogs/quickimpl/qml/FolderDialog.qml"));
        static const QUrl qtFiles(QStringLiteral(
            "qrc:/qt-project.org/imports/QtQuick/Dialogs/quickimpl/qml/FileDialog.qml"));
        // Matching is on the whole URL, so a picker file at another path loads as Qt's own.
        if (type != QmlFile) return url;
        if (url == qtFolder) return QUrl(QStringLiteral("qrc:/Korvu/Controls/QtFolderPicker.qml"));
        if (url == qtFiles) return QUrl(QStringLiteral("qrc:/Korvu/Controls/QtFilesPicker.qml"));
        return url;
    }
};

// Engines keep a plain pointer to it: it lives as long as the process.
PickerFaceInterceptor& pickerFaceInterceptor() {
    static auto* shared = new PickerFaceInterceptor;
    return *shared;
}

} // namespace

void PickerFaces::install(QQmlEngine& engine) {
    // A repeated call for the same engine adds nothing.
    if (!engine.urlInterceptors().contains(&pickerFaceInterceptor()))
        engine.addUrlInterceptor(&pickerFaceInterceptor());
}
