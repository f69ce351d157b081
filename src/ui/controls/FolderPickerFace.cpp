/*
 * Puts the picker's face into a QML engine as the singleton is made, and turns typed text into
 * absolute paths for the folder and file checks.
 */
#include "ui/controls/FolderPickerFace.h"

#include "ui/controls/PickerFaces.h"

#include <QDir>
#include <QFileInfo>

FolderPickerFace* FolderPickerFace::create(QQmlEngine* engine, QJSEngine*) {
    if (engine) install(*engine);
    return new FolderPickerFace;
}

void FolderPickerFace::install(QQmlEngine& engine) {
    PickerFaces::install(engine);
}

QString FolderPickerFace::expanded(const QString& typed) const {
    QString path = typed.trimmed();
    for (const QChar c : path)
        if (c.category() == QChar::Other_Control) return {};
    // Only a lone "~" or a leading "~/" means the home: mid(1) keeps the slash, so "~/a/" gives
    // the home path plus "/a/", while "~a" stays relative and comes back empty.
    if (path == QLatin1String("~"))
        path = QDir::homePath();
    else if (path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    if (!QDir::isAbsolutePath(path)) return {};
    return QDir::cleanPath(path);
}

bool FolderPickerFace::isFolder(const QString& path) const {
    return !path.isEmpty() && QFileInfo(path).isDir();
}

bool FolderPickerFace::isFile(const QString& path) const {
    const QFileInfo info(path);
    return !path.isEmpty() && info.exists() && !info.isDir();
}
