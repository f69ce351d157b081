/*
 * Clones a remote git repository into the workspace of a newly created project. The address is
 * first brought to a form git accepts, then the project is created, because its id determines the
 * destination folder. Git runs asynchronously with a time limit, and a failed run removes the
 * project again. The result carries a message for the user and, on success only, the project's id.
 */
#include "store/Cloning.h"

#include "core/Text.h"
#include "platform/GitRunner.h"
#include "platform/TextDecoding.h"
#include "store/KeychainStore.h"
#include "store/ProjectStore.h"

#include <QFileInfo>
#include <QProcessEnvironment>

using namespace std::chrono_literals;

namespace {

// Completes short addresses and also decides which ones get the token. The final slash matters
// there: without it, a longer host name starting the same way would match too.
const QString githubBase = QStringLiteral("https://github.com/");

} // namespace

Cloning::Cloning(ProjectStore& store)
    : m_store(store) {}

std::optional<QString> Cloning::normalizedGitURL(const QString& text) {
    const QString address = text.trimmed();
    if (address.isEmpty() || address.contains(' ')) return std::nullopt;
    // Only the forms git reaches over the network: https, ssh and "git@host:path".
    if (address.startsWith("git@")) return address;
    if (address.contains("://")) {
        if (address.startsWith("https://") || address.startsWith("ssh://")) return address;
        // Other schemes, such as http or file, are refused here.
        return std::nullopt;
    }
    // Exactly two non-empty parts are read as owner and repository; "a/b/c" or "owner/" is
    // refused.
    const QStringList parts = address.split('/');
    if (parts.size() == 2 && !parts[0].isEmpty() && !parts[1].isEmpty())
        return githubBase + address + ".git";
    return std::nullopt;
}

QCoro::Task<Cloning::CloneResult> Cloning::cloneRepository(QString address) {
    const auto url = normalizedGitURL(address);
    if (!url) {
        CloneResult invalid{false,
                            QStringLiteral("Adresse invalide. Donne une URL https, git@…, ou "
                                           "owner/repo."),
                            std::nullopt};
        co_return invalid;
    }
    // Skipping empty parts lets an address with a trailing slash still end in the repository's
    // name; "repo.git" then becomes "repo".
    const QStringList parts = url->split('/', Qt::SkipEmptyParts);
    QString name = parts.isEmpty() ? QStringLiteral("depot") : parts.last();
    if (name.endsWith(".git")) name.chop(4);
    if (name.isEmpty()) name = QStringLiteral("depot");

    const StoreResult<Project> made =
        m_store.createProject(name, QString(), ProjectStore::defaultModel());
    if (!made) {
        CloneResult failed{false, "Echec du clonage : projet non cree : " + made.failure(),
                           std::nullopt};
        co_return failed;
    }
    const Project project = *made;
    const QString destination = m_store.workspaceURL(project.id);

    GitRunner::Options options;
    options.appOwnedRepository = false;
    // Git reports errors on its error channel; merging puts them in the output quoted on failure.
    options.mergeChannels = true;
    options.workingDirectory = QFileInfo(destination).absolutePath();
    options.timeout = 600s;
    if (url->startsWith(githubBase)) {
        if (const auto token = KeychainStore::get("com.korvu.github"); token && !token->isEmpty()) {
            // The token reaches git's credential helper through the environment, never
            // through a command line that other users could read.
            const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
            // Git numbers these settings from 0, so new ones go after any inherited: with a count
            // of 2 they take 2 and 3, and the count becomes 4.
            const int count = system.value("GIT_CONFIG_COUNT", "0").toInt();
            const auto setting = [&](int index, const QString& key, const QString& value) {
                options.extraEnvironment.insert(QString("GIT_CONFIG_KEY_%1").arg(index), key);
                options.extraEnvironment.insert(QString("GIT_CONFIG_VALUE_%1").arg(index), value);
            };
            setting(count, "credential.helper", "");
            // The leading "!" makes git run this as a shell snippet. The shell expands the
            // variable at that moment, so the setting itself holds only its name.
            setting(count + 1, "credential.helper",
                    "!f() { echo username=x-access-token; echo \"password=$KORVU_GITHUB_TOKEN\"; "
                    "}; f");
            options.extraEnvironment.insert("GIT_CONFIG_COUNT", QString::number(count + 2));
            options.extraEnvironment.insert("KORVU_GITHUB_TOKEN", *token);
        }
    }
    // The "--" ends the options, so what follows is read as address and destination.
    const QStringList cloneArgs{"clone", "--", *url, destination};
    const GitRunner::Output output = co_await GitRunner::runAsync(cloneArgs, options);

    const bool cloned = output.started && !output.timedOut && output.code == 0;
    if (!cloned) {
        // If git never started there is no output, so the start error is the only explanation.
        const QString text =
            output.started ? TextDecoding::lenientUtf8(output.out) : output.startError;
        // A project left over by a failed removal is listed, not hidden: the user can remove it.
        std::ignore = m_store.deleteProject(project);
        CloneResult failed{false, "Echec du clonage :\n" + Text::lastCharacters(text, 400),
                           std::nullopt};
        co_return failed;
    }
    CloneResult done{true, "Depot clone dans le projet « " + name + " ».", project.id};
    co_return done;
}
