#include "selftest/SelfTestRoot.h"

#include "selftest/SelfTestLeftovers.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QSettings>
#include <utility>

namespace {

// Named after the run's process, so that a later run knows it for an ended run's once the
// process is gone.
QString templatePath() {
    return QDir(QDir::tempPath())
        .filePath(SelfTestLeftovers::ownPrefix() + QStringLiteral("XXXXXX"));
}

} // namespace

SelfTestRoot::SelfTestRoot()
    : m_dir(templatePath()) {
    if (!m_dir.isValid()) {
        m_error =
            QDir::toNativeSeparators(templatePath()) + QStringLiteral(" : ") + m_dir.errorString();
        return;
    }
    const QDir root(m_dir.path());
    // The home folder holds the documents folder, where the application data lives; the XDG
    // folders are named too, since a user's own values would lead back to their data.
    const QList<std::pair<QByteArray, QString>> folders = {
        {"HOME", QStringLiteral("home")},
        {"XDG_CONFIG_HOME", QStringLiteral("config")},
        {"XDG_DATA_HOME", QStringLiteral("data")},
        {"XDG_CACHE_HOME", QStringLiteral("cache")},
        {"XDG_STATE_HOME", QStringLiteral("state")},
        {"TMPDIR", QStringLiteral("tmp")},
    };
    for (const auto& [name, folder] : folders) {
        if (!root.mkpath(folder)) {
            m_error = root.filePath(folder) + QStringLiteral(" ne peut pas etre cree");
            return;
        }
    }
    for (const auto& [name, folder] : folders)
        qputenv(name.constData(), QFile::encodeName(root.filePath(folder)));
    // Settings read their folder once per process: named explicitly, whatever was read before.
    const QString settings = root.filePath(QStringLiteral("config"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings);
    m_valid = true;
}
