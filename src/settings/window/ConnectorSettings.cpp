/*
 * Feeds the connectors tab from the shared GitHub sign-in, the keyring and the MCP registry. The
 * constructor follows the sign-in's changes and reads the token's presence again each time.
 * appear() loads the stored client identifier and, when a token is held without a known login,
 * starts lookUpLogin(), which hands its result to this object and to the shared sign-in. The
 * sign-in and the registry are held by reference and not owned, so they must outlive the calls
 * made here.
 */
#include "settings/window/ConnectorSettings.h"

#include "backends/github/Connecteurs.h"
#include "backends/github/RituelGitHub.h"
#include "backends/mcp/GitHubHosts.h"
#include "backends/mcp/MCPRegistry.h"
#include "core/SettingsWrite.h"
#include "store/KeychainStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>

namespace {

const QString clientIDKey = QStringLiteral("githubClientID");

// Taken from the web base and not written out, so the addresses in both help texts follow it.
QString githubHost() {
    return GitHubHosts::webBase().host();
}

} // namespace

ConnectorSettings::ConnectorSettings(RituelGitHub& rituel, MCPRegistry& registry,
                                     SettingsLinks links, QObject* parent)
    : QObject(parent)
    , m_rituel(rituel)
    , m_registry(registry)
    , m_links(std::move(links)) {
    // A sign-in that ends stores or drops the token: the row follows.
    connect(&m_rituel, &RituelGitHub::changed, this, [this] {
        readToken();
        emit changed();
    });
}

// The stored identifier is not read here but in appear(), so the field stays empty until the tab
// is shown.
void ConnectorSettings::load() {
    m_githubLogin.reset();
    m_clientIDField.clear();
    readToken();
    emit changed();
}

// Only the token's presence is remembered; its value is read where it is needed and does not stay
// in a member.
void ConnectorSettings::readToken() {
    m_tokenStored = KeychainStore::get(GitHubHosts::tokenService).has_value();
}

// A pending code wins over a stored token: connecte() is false while a code waits, even if an
// older token is in the keyring.
bool ConnectorSettings::attente() const {
    return m_rituel.pendingCode().has_value();
}

QString ConnectorSettings::userCode() const {
    return m_rituel.userCode();
}

QString ConnectorSettings::statut() const {
    return m_rituel.messageText();
}

QString ConnectorSettings::connecteText() const {
    return m_githubLogin ? QStringLiteral("Connecte — ") + *m_githubLogin
                         : QStringLiteral("Connecte");
}

QString ConnectorSettings::githubHelp() const {
    if (attente())
        return QStringLiteral("En attente de ta confirmation — la page ") + githubHost() +
               QStringLiteral("/login/device s'est ouverte ; tape le code affiche a droite. "
                              "L'attente continue meme si tu fermes cette fenetre.");
    return QStringLiteral("Depots, code, issues, pull requests — l'agent agit sur ton compte par "
                          "le serveur MCP officiel de GitHub. Le jeton vit dans le trousseau du "
                          "systeme, jamais en clair.");
}

// Changes the field alone; submitClientID() does the writing. The early return keeps a binding
// that writes the same text back from signalling again.
void ConnectorSettings::setClientIDField(const QString& text) {
    if (text == m_clientIDField) return;
    m_clientIDField = text;
    emit changed();
}

QString ConnectorSettings::clientIDHelp() {
    return QStringLiteral("L'app OAuth utilisee par la connexion. Korvu peut shipper le sien ; un "
                          "developpeur peut aussi creer la sienne sur ") +
           githubHost() +
           QStringLiteral("/settings/developers (cocher « Enable Device Flow ») et coller son "
                          "Client ID ici.");
}

// mcpHelp() and ouvrirMcp() both ask here, so the file named in the help is the one whose folder
// opens.
QString ConnectorSettings::mcpPath() const {
    return m_registry.configOverride().value_or(MCPRegistry::defaultConfigPath());
}

QString ConnectorSettings::mcpHelp() const {
    QString help = QStringLiteral("Le protocole ouvert : un fichier mcp.json dans le dossier ") +
                   QStringLiteral("Korvu (") + mcpPath() +
                   QStringLiteral(") liste des serveurs MCP ") +
                   QStringLiteral("locaux (command) ou distants (url + auth pointant vers le ") +
                   QStringLiteral("trousseau). Tout serveur MCP du monde devient un connecteur ") +
                   QStringLiteral("de Korvu.");
    // What of the file could not be used is said where the person opens it.
    if (const std::optional<QString> problem = m_registry.configProblem())
        help += QStringLiteral("\n[echec] ") + *problem;
    return help;
}

// Reading the identifier again at each showing replaces text that was typed but not submitted.
void ConnectorSettings::appear() {
    m_clientIDField = QSettings().value(clientIDKey).toString();
    readToken();
    emit changed();
    // A known login is not asked for again. load() and deconnecter() clear it, and a lookup that
    // found nothing leaves it empty, so the next showing tries once more.
    if (!m_tokenStored || m_githubLogin) return;
    const std::optional<QString> token = KeychainStore::get(GitHubHosts::tokenService);
    // This second read fetches the value, and the token may have gone since readToken() saw it.
    if (!token) return;
    lookUpLogin(*token);
}

// The token is taken by value because appear() returns at the first suspension and its local copy
// is gone by then; a reference would dangle.
QCoro::Task<> ConnectorSettings::lookUpLogin(QString token) {
    QPointer<ConnectorSettings> self(this);
    QPointer<RituelGitHub> rituel(&m_rituel);
    const std::optional<QString> login = co_await Connecteurs::loginGitHub(token);
    // The lookup outlives the window: its login still reaches the shared sign-in.
    if (!rituel) co_return;
    // A failed lookup falls back on the login the sign-in already holds, so the setLogin() below
    // does not erase it: with no answer and "octo" known, both sides end with "octo".
    const std::optional<QString> found = login ? login : rituel->login();
    if (self) {
        m_githubLogin = found;
        emit changed();
    }
    rituel->setLogin(found);
}

void ConnectorSettings::connecter() {
    m_rituel.connecter();
}

void ConnectorSettings::annuler() {
    m_rituel.annuler();
}

// The token goes before the connections are shut down, so one opened afterwards no longer finds it
// in the keyring.
void ConnectorSettings::deconnecter() {
    KeychainStore::deleteItem(GitHubHosts::tokenService);
    // No MCP connection may keep the old token.
    m_registry.shutdownAll();
    m_githubLogin.reset();
    m_rituel.setLogin(std::nullopt);
    m_rituel.setMessage(std::nullopt);
    // The keyring is asked again instead of taking the deletion for granted: if the token is still
    // there, the row keeps showing a connection.
    readToken();
    emit changed();
}

void ConnectorSettings::submitClientID() {
    // The field keeps what was typed, to give again once the file can take it.
    const std::optional<QString> failure = SettingsWrite::set(clientIDKey, m_clientIDField);
    m_saveFailure = failure ? SettingsWrite::unsavedLine(*failure) : QString();
    emit changed();
}

void ConnectorSettings::ouvrirMcp() {
    const QString path = mcpPath();
    const QString folder = QFileInfo(path).absolutePath();
    // The folder must exist before a file can be created in it; mkpath() also succeeds when it is
    // already there.
    QDir().mkpath(folder);
    if (!QFileInfo::exists(path)) {
        // The file is closed, and its content flushed, when this block ends, which is before the
        // folder is opened.
        QFile file(path);
        // Never over a file that appeared meanwhile.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            file.write(QByteArrayLiteral("{\"serveurs\": {}}"));
    }
    // The callback may be empty, in which case the folder and file are still prepared but nothing
    // opens.
    if (m_links.openFolder) m_links.openFolder(folder);
}
