// The group "Connecteurs (...)": GitHub's device-code replies, the replies of remote MCP
// servers, and the remote servers that mcp.json declares. No network traffic.
#include "backends/github/Connecteurs.h"
#include "backends/mcp/MCPHTTPConnection.h"
#include "backends/mcp/MCPRegistry.h"
#include "selftest/SelfTestGroups.h"
#include "store/KeychainStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>

namespace {

using SelfTest::nil;

// Dummy values, never sent anywhere.
const QString deviceCode = QStringLiteral("d3v1");
const QString userCode = QStringLiteral("KRVU-2048");
const QString accessToken = QStringLiteral("gho_autotest");
const QString remoteURL = QStringLiteral("https://cartes.example.com/mcp/");
const QString authService = QStringLiteral("com.korvu.cle");

// The three strings go in through one multi-argument call, which leaves %4 as the lowest marker
// still open, so the integer of the second call lands there. An empty optional is shown as nil.
QString describe(const std::optional<Connecteurs::DeviceCode>& code) {
    if (!code) return nil;
    return QStringLiteral("DeviceCode(deviceCode: %1, userCode: %2, verifyURL: %3, interval: %4)")
        .arg(code->deviceCode, code->userCode, code->verifyURL.toString())
        .arg(code->interval);
}

// Gives a failed check the whole list on one line, such as [cartes(url: ..., auth: ..., command:
// nil)]; an empty list gives []. The four strings are substituted in a single pass, so a percent
// sign inside a URL is not taken for a marker.
QString describe(const QList<MCPRegistry::Declared>& servers) {
    QStringList parts;
    for (const MCPRegistry::Declared& server : servers) {
        parts.append(QStringLiteral("%1(url: %2, auth: %3, command: %4)")
                         .arg(server.name, server.url.value_or(nil),
                              server.authService.value_or(nil), server.command.value_or(nil)));
    }
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// Builds a reply with a single field, so that each verdict checked below can come from that field
// alone.
Connecteurs::Attente poll(const char* key, const QJsonValue& value) {
    return Connecteurs::decoderPoll(QJsonObject{{QLatin1String(key), value}});
}

// A verdict guard: silent when it holds, else one failed check that ends the group.
bool guard(bool holds, const QString& label) {
    // Success prints and counts nothing, so these verdicts show up in the results only when they
    // fail; the caller must act on the returned value to end the group.
    if (!holds) SelfTest::expect(false, label);
    return holds;
}

// The registry file of the check, in a folder of the run's own temporary folder.
QString writeRegistryFixture() {
    // The process id in the name keeps two runs at the same time from writing the same file:
    // process 4321 uses korvu_mcp_url_test-4321.
    const QString folder =
        QDir(QDir::tempPath())
            .filePath(
                QStringLiteral("korvu_mcp_url_test-%1").arg(QCoreApplication::applicationPid()));
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(QStringLiteral("mcp.json"));
    // The entry has a url and an auth but no command, which is the remote form of a server
    // declaration.
    const QJsonObject cartes{{QStringLiteral("url"), remoteURL},
                             {QStringLiteral("auth"), authService}};
    const QJsonObject root{
        {QStringLiteral("serveurs"), QJsonObject{{QStringLiteral("cartes"), cartes}}}};
    // The file is closed when this function returns, which flushes it, so the content is on disk
    // before the caller hands the path to the registry.
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(root).toJson());
    return path;
}

} // namespace

// Runs from the pure decoders to the shared registry. A failed guard returns at once and skips
// everything after it, so the registry override is set only after the last guard: no early return
// can leave it in place.
void SelfTest::testConnecteurs() {
    using Kind = Connecteurs::Attente::Kind;
    printLine(
        QStringLiteral("\nConnecteurs (code d'appareil, reponses MCP distantes, mcp.json url)"));

    const auto code = Connecteurs::decoderCodeAppareil(QJsonObject{
        {QStringLiteral("device_code"), deviceCode},
        {QStringLiteral("user_code"), userCode},
        {QStringLiteral("verification_uri"), QStringLiteral("https://github.com/login/device")},
        {QStringLiteral("interval"), 5}});
    // The optional is tested first because the operands after it dereference it; describe()
    // accepts it empty, so a failed decoding still gives a detail.
    expect(code && code->userCode == userCode && code->deviceCode == deviceCode &&
               code->interval == 5,
           QStringLiteral("le code d'appareil GitHub se lit"), describe(code));

    // GitHub sends this error as long as the user has not entered the code, so it must not be read
    // as a failure, unlike expired_token below, although both arrive in the same field.
    if (!guard(poll("error", QStringLiteral("authorization_pending")).kind == Kind::patienter,
               QStringLiteral("l'attente d'autorisation relance l'interrogation")))
        return;
    // Kept in a variable because kind and text are checked apart: the text is compared only once
    // the verdict is known to be a token.
    const Connecteurs::Attente token = poll("access_token", accessToken);
    if (!guard(token.kind == Kind::jeton,
               QStringLiteral("un access_token arrive au verdict jeton")))
        return;
    expect(token.text == accessToken, QStringLiteral("le jeton se lit tel quel"));
    if (!guard(poll("error", QStringLiteral("expired_token")).kind == Kind::echec,
               QStringLiteral("un code expire est un echec clair")))
        return;
    if (!guard(poll("error", QStringLiteral("slow_down")).kind == Kind::ralentir,
               QStringLiteral("slow_down ralentit l'attente au lieu de repoller au meme rythme")))
        return;
    // An unknown reply has to end in failure; read as patienter, it would keep a caller polling
    // for an answer that never comes.
    if (!guard(poll("impossible", true).kind == Kind::echec,
               QStringLiteral("une reponse sans jeton ni erreur est inattendue")))
        return;

    // One complete server-sent event: its type, its data line, then the empty line that ends it.
    // The id 7 inside is the one given to decodeReply() as the awaited request.
    const QByteArray stream = "event: message\n"
                              "data: {\"jsonrpc\":\"2.0\",\"id\":7,\"result\":{\"ok\":true}}\n"
                              "\n";
    const auto sse = MCPHTTPConnection::decodeReply(stream, QStringLiteral("text/event-stream"), 7);
    // Looking up a missing key gives an undefined value instead of failing, so a reply of another
    // shape ends up as a value that isBool() refuses.
    const QJsonValue ok =
        sse ? sse->value(QStringLiteral("result")).toObject().value(QStringLiteral("ok"))
            : QJsonValue();
    expect(ok.isBool() && ok.toBool(),
           QStringLiteral("une reponse SSE du serveur distant est reconnue"),
           sse ? QString::fromUtf8(QJsonDocument(*sse).toJson(QJsonDocument::Compact)) : nil);
    // The content type now announces plain JSON, and the same function must take the body whole.
    // An empty result object is still a reply, hence the test for presence alone.
    const auto plain = MCPHTTPConnection::decodeReply(R"({"jsonrpc":"2.0","id":3,"result":{}})",
                                                      QStringLiteral("application/json"), 3);
    expect(plain.has_value(), QStringLiteral("une reponse JSON seche est reconnue"));

    MCPRegistry& registry = MCPRegistry::shared();
    // The registry is one instance for the whole process and the live group uses it too, so the
    // override has to be lifted at the end of this function.
    registry.setConfigOverride(writeRegistryFixture());
    const QList<MCPRegistry::Declared> servers = registry.declaredServers();
    // Searches for the entry instead of comparing the whole list, since the registry may list
    // others, such as the github one looked for below. A server without url or auth compares
    // unequal to the wanted strings.
    const bool remoteListed = std::any_of(servers.begin(), servers.end(), [](const auto& server) {
        return server.name == QStringLiteral("cartes") && server.url == remoteURL &&
               server.authService == authService;
    });
    expect(remoteListed, QStringLiteral("mcp.json accepte les serveurs distants url + auth"),
           describe(servers));
    const bool githubListed = std::any_of(servers.begin(), servers.end(), [](const auto& server) {
        return server.name == QStringLiteral("github");
    });
    // An implication that holds on any machine: with github absent from the list it passes without
    // reading the keyring, and with github listed a token must be stored.
    expect(!githubListed || KeychainStore::get(QStringLiteral("com.korvu.github")).has_value(),
           QStringLiteral("le serveur github integre n'apparait qu'avec un jeton"));
    registry.setConfigOverride(std::nullopt);
}
