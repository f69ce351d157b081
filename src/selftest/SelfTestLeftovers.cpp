/*
 * Recognises the names that ended self-test runs left behind and deletes the folders and keyring
 * accounts that bear them. A run starts its names with ownPrefix(); ofEndedRuns() reads the
 * process id back out of such a name and asks the system whether that process exists. Both
 * removals pass through this filter, so the prefix and the pattern must keep the same form.
 */
#include "selftest/SelfTestLeftovers.h"

#include "platform/DesktopSecrets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace {

const QString runPrefix = QStringLiteral("korvu-autotest-");

// Signal 0 delivers nothing: kill() then only reports whether the process can be reached.
bool processExists(qint64 pid) {
    // Zero and negative ids mean process groups to kill(). The round trip through pid_t refuses
    // ids that do not fit: 9999999999 has ten digits, which the pattern allows, but would be cut
    // down to some other process's id.
    if (pid <= 0 || pid != qint64(pid_t(pid))) return false;
    // A process of another user still exists (EPERM): kept.
    return ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
}

} // namespace

QString SelfTestLeftovers::ownPrefix() {
    return runPrefix + QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-');
}

QStringList SelfTestLeftovers::ofEndedRuns(const QStringList& names) {
    // The final dot asks for at least one character after the second dash: korvu-autotest-812-Ab3
    // gives 812, while korvu-autotest-812- alone does not match.
    static const QRegularExpression ofARun(QStringLiteral("^korvu-autotest-([0-9]{1,10})-."));
    QStringList ended;
    for (const QString& name : names) {
        const QRegularExpressionMatch match = ofARun.match(name);
        if (!match.hasMatch()) continue;
        bool number = false;
        const qint64 pid = match.captured(1).toLongLong(&number);
        if (number && !processExists(pid)) ended.append(name);
    }
    return ended;
}

void SelfTestLeftovers::removeFolders(const QString& temporaryFolder) {
    const QDir folder(temporaryFolder);
    const QStringList entries =
        folder.entryList({runPrefix + QLatin1Char('*')},
                         QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    for (const QString& name : ofEndedRuns(entries)) {
        const QFileInfo info(folder.filePath(name));
        // Ownership matters because the temporary folder is shared: another user's run may have
        // left a folder of the same form there.
        if (info.isSymLink() || !info.isDir() || info.ownerId() != ::getuid()) continue;
        QDir(info.filePath()).removeRecursively();
    }
}

void SelfTestLeftovers::removeKeyringItems() {
    for (const QString& account : ofEndedRuns(DesktopSecrets::accounts()))
        DesktopSecrets::clearAccount(account);
}
