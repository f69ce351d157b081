/*
 * Turns the JSON configuration into the list of servers the registry may open, and decides whether
 * a server's token may be sent to it. Reading and parsing are split: one step finds and loads the
 * file, another interprets the document without touching the disk, so that it also serves content
 * handed in directly. Problems travel beside the usable entries instead of replacing them. Nothing
 * is cached here: each query for the servers or for the problem reads the file again, so an edit
 * shows at the next query.
 */
#include "backends/mcp/GitHubHosts.h"
#include "backends/mcp/MCPRegistry.h"
#include "core/AppPaths.h"
#include "core/RecordFile.h"
#include "store/KeychainStore.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace {

// The application's own secrets: no server declared by a file may receive them.
bool isOwnSecret(const QString& service) {
    // The GitHub token's service is let through although it may share the prefix; refusedToken()
    // restricts it by destination instead.
    return service.startsWith(QLatin1String("com.korvu.")) && service != GitHubHosts::tokenService;
}

bool isLoopback(const QUrl& url) {
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

QString MCPRegistry::defaultConfigPath() {
    return QDir(AppPaths::dataDir()).filePath(QStringLiteral("mcp.json"));
}

// Malformed JSON gives a null document, which parseConfig() treats as not an object, so the result
// is an empty list and the reason is dropped.
QList<MCPRegistry::Declared> MCPRegistry::parseDeclared(const QByteArray& content) {
    return parseConfig(QJsonDocument::fromJson(content)).servers;
}

MCPRegistry::Config MCPRegistry::parseConfig(const QJsonDocument& document) {
    Config config;
    if (!document.isObject()) {
        config.probleme = QStringLiteral("son contenu n'est pas un objet JSON");
        return config;
    }
    const QJsonObject top = document.object();
    // "serveurs" wins whenever present, even when it turns out unusable.
    const bool french = top.contains(u"serveurs");
    // An object with neither key is a valid configuration that declares nothing, hence no problem
    // is reported.
    if (!french && !top.contains(u"servers")) return config;
    const QJsonValue table = french ? top.value(u"serveurs") : top.value(u"servers");
    if (!table.isObject()) {
        config.probleme = QStringLiteral("« ") +
                          (french ? QStringLiteral("serveurs") : QStringLiteral("servers")) +
                          QStringLiteral(" » n'est pas un objet");
        return config;
    }
    const QJsonObject entries = table.toObject();
    QStringList skipped;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        // One entry that is not an object is left out alone; the others still count.
        if (!it.value().isObject()) {
            skipped.append(it.key());
            continue;
        }
        const QJsonObject entry = it.value().toObject();
        Declared server;
        server.name = it.key();
        const QJsonValue command = entry.value(u"command");
        const QJsonValue url = entry.value(u"url");
        // A text "command" wins over "url" when an entry has both, so a declared server never
        // carries the two at once.
        if (command.isString()) {
            server.command = command.toString();
            const QJsonValue args = entry.value(u"args");
            const QJsonArray list = args.toArray();
            // Arguments are taken all or none: ["-v", 3] leaves the list empty rather than passing
            // "-v" alone, and the server stays declared.
            if (args.isArray() && std::all_of(list.begin(), list.end(),
                                              [](const QJsonValue& v) { return v.isString(); })) {
                for (const QJsonValue& arg : list)
                    server.args.append(arg.toString());
            }
        } else if (url.isString()) {
            server.url = url.toString();
            const QJsonValue auth = entry.value(u"auth");
            // Read for remote servers only; an "auth" beside a command is ignored, and one that is
            // not text leaves the server without a token.
            if (auth.isString()) server.authService = auth.toString();
        } else {
            continue;
        }
        config.servers.append(server);
    }
    if (!skipped.isEmpty())
        config.probleme =
            QStringLiteral("entree ignoree, pas un objet : ") + skipped.join(QStringLiteral(", "));
    // Code-point order: "C" before "a".
    std::sort(config.servers.begin(), config.servers.end(),
              [](const Declared& a, const Declared& b) { return a.name < b.name; });
    return config;
}

MCPRegistry::Config MCPRegistry::readConfig() const {
    const QString path = m_configOverride.value_or(defaultConfigPath());
    const RecordFile::Json json = RecordFile::readJson(path);
    Config config;
    // Any other state, neither unreadable nor read, leaves the configuration empty with no problem
    // to report.
    if (json.state == RecordFile::State::unreadable)
        config.probleme = QStringLiteral("illisible (pas du JSON en UTF-8)");
    else if (json.state == RecordFile::State::read)
        config = parseConfig(json.document);
    // Said with the file's place, where the person can mend it.
    if (config.probleme)
        config.probleme =
            QStringLiteral("mcp.json (") + path + QStringLiteral(") : ") + *config.probleme;
    return config;
}

std::optional<QString> MCPRegistry::configProblem() const {
    return readConfig().probleme;
}

QList<MCPRegistry::Declared> MCPRegistry::declaredServers() const {
    QList<Declared> servers = readConfig().servers;

    // An entry of the file named exactly "github" replaces the built-in server, even if it points
    // elsewhere; refusedToken() still guards the token then. The comparison is case-sensitive.
    const bool fileHasGithub = std::any_of(servers.begin(), servers.end(), [](const Declared& s) {
        return s.name == QLatin1String("github");
    });
    if (!fileHasGithub && KeychainStore::get(GitHubHosts::tokenService)) {
        Declared github;
        github.name = QStringLiteral("github");
        github.url = GitHubHosts::mcpEndpoint().toString();
        github.authService = GitHubHosts::tokenService;
        servers.append(github);
    }
    return servers;
}

// Returns the reason why the server's token must not be sent, or nothing when there is no
// objection. A local program, or a remote server without "auth", has no token to judge. The
// application's own secrets are refused first, whatever the destination.
std::optional<QString> MCPRegistry::refusedToken(const Declared& server) const {
    if (!server.url || !server.authService) return std::nullopt;
    const QString& service = *server.authService;
    const QUrl url(*server.url);
    if (isOwnSecret(service)) {
        return QStringLiteral("Le secret « ") + service +
               QStringLiteral(" » appartient a Korvu : il n'est jamais envoye a un serveur MCP.");
    }
    if (service == GitHubHosts::tokenService && !GitHubHosts::isGitHubServer(url)) {
        return QStringLiteral("Le jeton GitHub ne part que vers GitHub, pas vers ") + url.host() +
               QStringLiteral(".");
    }
    // Plain http to another machine is refused only if a token is really stored under that
    // service; without one there is nothing to expose.
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 &&
        !isLoopback(url) && KeychainStore::get(service)) {
        // User info, query and fragment are cut from the address because they may hold
        // credentials, and this text is meant to be shown.
        return QStringLiteral("Un jeton ne part qu'en https ou vers cette machine, pas vers ") +
               url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment) +
               QStringLiteral(".");
    }
    return std::nullopt;
}
