#pragma once

#include <QString>
#include <QUrl>

/// GitHub's addresses: its web host (device-code sign-in), its REST API and its hosted MCP
/// endpoint. Each follows an environment variable when set (KORVU_GITHUB_URL,
/// KORVU_GITHUB_API_URL, KORVU_GITHUB_MCP_URL), read at every use, so tests reach a stand-in.
/// Kept with the MCP registry, whose built-in "github" server needs them; the sign-in builds
/// on both.
namespace GitHubHosts {

/// "https://github.com" unless KORVU_GITHUB_URL names another.
QUrl webBase();
/// "https://api.github.com" unless KORVU_GITHUB_API_URL names another.
QUrl apiBase();
/// "https://api.githubcopilot.com/mcp/" unless KORVU_GITHUB_MCP_URL names another.
QUrl mcpEndpoint();

/// The Keychain service of the GitHub token.
inline const QString tokenService = QStringLiteral("com.korvu.github");

/// Whether `url` goes to one of GitHub's own servers above (same scheme, host and port): the
/// only places the GitHub token may be sent.
bool isGitHubServer(const QUrl& url);

} // namespace GitHubHosts
