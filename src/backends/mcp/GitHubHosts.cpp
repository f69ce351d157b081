/*
 * Resolves three base addresses from the environment or a default, and matches other URLs against
 * them by scheme, host and port, leaving paths out.
 */
#include "backends/mcp/GitHubHosts.h"

namespace GitHubHosts {

namespace {

QUrl fromEnvironment(const char* variable, const QString& fallback) {
    const QString named = qEnvironmentVariable(variable).trimmed();
    const QUrl url(named.isEmpty() ? fallback : named, QUrl::StrictMode);
    // A value that fails strict parsing gives way to the default, so callers get a usable address;
    // a blank one was replaced above.
    return url.isValid() ? url : QUrl(fallback);
}

bool sameServer(const QUrl& a, const QUrl& b) {
    // A missing port counts as the scheme's usual one: https on github.com matches with or without
    // ":443", while plain http does not.
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(a.scheme() == QLatin1String("http") ? 80 : 443) ==
               b.port(b.scheme() == QLatin1String("http") ? 80 : 443);
}

} // namespace

QUrl webBase() {
    return fromEnvironment("KORVU_GITHUB_URL", QStringLiteral("https://github.com"));
}

QUrl apiBase() {
    return fromEnvironment("KORVU_GITHUB_API_URL", QStringLiteral("https://api.github.com"));
}

QUrl mcpEndpoint() {
    return fromEnvironment("KORVU_GITHUB_MCP_URL",
                           QStringLiteral("https://api.githubcopilot.com/mcp/"));
}

bool isGitHubServer(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    return sameServer(url, webBase()) || sameServer(url, apiBase()) ||
           sameServer(url, mcpEndpoint());
}

} // namespace GitHubHosts
