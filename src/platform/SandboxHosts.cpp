/*
 * Keeps one map of running sandbox hosts, so that commands whose bubblewrap arguments are
 * identical share a sandbox. host() finds, replaces or creates the entry and waits for it to be
 * ready; runShell() goes through it before handing over its command. close() and closeAll() delete
 * hosts and drop their entries. The map has no lock of its own.
 */
#include "platform/SandboxHosts.h"

#include "core/ThreadOwners.h"
#include "platform/Sandbox.h"
#include "platform/SandboxHost.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPointer>

namespace {

struct Entry {
    // Turns null by itself when the host's parent deletes it, so a stale entry reads as having no
    // host.
    QPointer<SandboxHost> host;
    QString workspace;
};

// By the whole argument list: another workspace, read-only list or hidden path is another
// sandbox.
QHash<QString, Entry>& entries() {
    static QHash<QString, Entry> map;
    return map;
}

QString canonical(const QString& path) {
    // Empty when the path does not exist; the fallback then only tidies the text, "/a/../b" giving
    // "/b".
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : resolved;
}

void end(SandboxHost* host) {
    if (!host) return;
    host->setParent(nullptr);
    delete host;
}

} // namespace

QCoro::Task<SandboxHost*> SandboxHosts::host(QString workspace, QStringList readOnlyInside) {
    Sandbox::createCaches();
    const QStringList arguments = Sandbox::bwrapArguments(workspace, readOnlyInside);
    // An argument cannot contain a NUL, so "a b" and "a", "b" give different keys.
    const QString key = arguments.join(QChar(0));
    Entry& entry = entries()[key];
    if (entry.host && !entry.host->alive()) {
        // It died (killed, or its sandbox's parent thread ended): the next command starts anew.
        end(entry.host.data());
        entry.host = nullptr;
    }
    if (!entry.host) {
        // Ended with the objects that own a thread, before the application object.
        entry.host = new SandboxHost(arguments, ThreadOwners::holder());
        entry.workspace = canonical(workspace);
    }
    // close() may delete the host and erase the entry during the wait: `entry` must not be used
    // after it, and this pointer tells whether the host survived.
    QPointer<SandboxHost> host = entry.host;
    const bool ready = co_await host->ready();
    co_return ready&& host ? host.data() : nullptr;
}

QCoro::Task<std::optional<ProcessOutcome>> SandboxHosts::runShell(QString command,
                                                                  QString workspace,
                                                                  QStringList readOnlyInside,
                                                                  ProcessRequest request) {
    SandboxHost* found = co_await host(workspace, readOnlyInside);
    if (!found) co_return std::nullopt;
    request.program = Sandbox::shell;
    request.arguments = QStringList{QStringLiteral("-c"), command};
    request.environment = Sandbox::insideEnvironment(request.environment);
    co_return co_await found->run(std::move(request));
}

void SandboxHosts::close(const QString& workspace) {
    const QString folder = canonical(workspace);
    // One workspace can have several entries, one per read-only list, so the walk goes on after a
    // match.
    for (auto it = entries().begin(); it != entries().end();) {
        if (it->workspace == folder) {
            end(it->host.data());
            it = entries().erase(it);
        } else {
            ++it;
        }
    }
}

void SandboxHosts::closeAll() {
    for (Entry& entry : entries())
        end(entry.host.data());
    entries().clear();
}
