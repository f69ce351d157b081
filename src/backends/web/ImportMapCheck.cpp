/*
 * Checks that the bare imports of a page's module scripts can be resolved through its import map
 * and that the addresses they lead to answer. The page is read from the workspace, its map and
 * local module scripts are extracted by pattern, and each script's text is searched for import
 * names. Each name is then resolved against the map, and web addresses are probed one after the
 * other. The outcome is a list of sentences, empty when nothing is wrong or when there was nothing
 * to check. Only scripts named by the page are read; the modules they import in turn are not
 * followed.
 */
#include "backends/web/ImportMapCheck.h"

#include "core/ThreadOwners.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <algorithm>
#include <memory>

namespace ImportMapCheck {

namespace {

// Applies to each probe separately, and probes run in sequence: three silent addresses can hold
// the check for about 24 seconds.
constexpr int probeTimeoutMs = 8'000;

// One manager shared by all probes and owned by the holder. The QPointer turns null if the holder
// deletes it, so the next call creates a new one instead of using a dangling pointer.
QNetworkAccessManager* network() {
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) manager = new QNetworkAccessManager(ThreadOwners::holder());
    return manager;
}

// A bare name is one the browser can't locate without an import map: "three" is bare, "./three.js"
// and "/three.js" are not.
bool isBare(const QString& specifier) {
    return !specifier.startsWith(u'.') && !specifier.startsWith(u'/') &&
           !specifier.startsWith(QLatin1String("http"));
}

// A file of the workspace as UTF-8 text, only when its real location lies inside the folder.
std::optional<QString> readInside(const QString& workspace, const QString& path) {
    const QString root = QFileInfo(workspace).canonicalFilePath();
    const QString real = QFileInfo(QDir(workspace).filePath(path)).canonicalFilePath();
    // Canonical paths have links and ".." resolved, and are empty for a missing file. The added
    // slash keeps out sibling folders: with root "/w/app", "/w/app-old/x.js" is refused.
    if (root.isEmpty() || real.isEmpty() || !real.startsWith(root + u'/')) return std::nullopt;
    QFile file(real);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(file.readAll());
    if (utf8.hasError()) return std::nullopt;
    return text;
}

// The final HTTP status of a HEAD request, or nothing when no HTTP answer came.
QCoro::Task<std::optional<int>> headStatus(QUrl url) {
    QNetworkRequest request(url);
    request.setTransferTimeout(probeTimeoutMs);
    std::unique_ptr<QNetworkReply> reply(network()->head(request));
    co_await reply.get();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) co_return std::nullopt;
    co_return status.toInt();
}

} // namespace

// Returns the entries of the page's first import map. No map, no closing tag, malformed JSON or no
// "imports" object all give an empty map, against which run() reports every bare import as
// undeclared.
ImportMap importMap(const QString& html) {
    static const QRegularExpression opening(
        QStringLiteral("<script[^>]*type=[\"']importmap[\"'][^>]*>"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = opening.match(html);
    if (!match.hasMatch()) return {};
    const qsizetype start = match.capturedEnd();
    const qsizetype end = html.indexOf(QLatin1String("</script>"), start, Qt::CaseInsensitive);
    if (end < 0) return {};
    const QJsonDocument document = QJsonDocument::fromJson(html.mid(start, end - start).toUtf8());
    const QJsonValue imports = document.object().value(QLatin1String("imports"));
    if (!imports.isObject()) return {};
    ImportMap map;
    const QJsonObject object = imports.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // One address that is not text discards the whole map, not just its entry.
        if (!it.value().isString()) return {};
        map.append({it.key(), it.value().toString()});
    }
    return map;
}

// The sources come back as written in the page, in page order; those starting with "http" are left
// out because they have no workspace file to read.
QStringList moduleScripts(const QString& html) {
    static const QRegularExpression script(
        QStringLiteral("<script[^>]*type=[\"']module[\"'][^>]*src=[\"']([^\"']+)[\"']"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList sources;
    for (auto it = script.globalMatch(html); it.hasNext();) {
        const QString source = it.next().captured(1);
        if (!source.startsWith(QLatin1String("http"))) sources.append(source);
    }
    return sources;
}

// The first pattern finds static imports and re-exports with a "from" clause, the second import()
// calls given a literal string. The set merges names that several statements share.
QSet<QString> bareSpecifiers(const QString& javascript) {
    static const QRegularExpression from(QStringLiteral("from\\s+[\"']([^\"']+)[\"']"));
    static const QRegularExpression dynamic(QStringLiteral("import\\s*\\(\\s*[\"']([^\"']+)[\"']"));
    QSet<QString> specifiers;
    for (const QRegularExpression* pattern : {&from, &dynamic}) {
        for (auto it = pattern->globalMatch(javascript); it.hasNext();) {
            const QString specifier = it.next().captured(1);
            if (isBare(specifier)) specifiers.insert(specifier);
        }
    }
    return specifiers;
}

// An exact key wins over any prefix. Otherwise the longest matching key ending in "/" is used and
// the rest of the name is appended: with "lib/" mapped to "/a/" and "lib/x/" to "/b/",
// "lib/x/m.js" becomes "/b/m.js".
std::optional<QString> resolve(const QString& specifier, const ImportMap& map) {
    for (const auto& [key, address] : map) {
        if (key == specifier) return address;
    }
    const std::pair<QString, QString>* best = nullptr;
    for (const auto& entry : map) {
        if (!entry.first.endsWith(u'/') || !specifier.startsWith(entry.first)) continue;
        if (!best || entry.first.size() > best->first.size()) best = &entry;
    }
    if (!best) return std::nullopt;
    return best->second + specifier.mid(best->first.size());
}

// Gives the workspace path of a script's source, without a leading slash, or nothing when the
// source names another host or a scheme. From the page "demo/index.html", "js/app.js" gives
// "demo/js/app.js" and "/app.js" gives "app.js". Being inside the workspace is checked later, by
// readInside().
std::optional<QString> moduleFilePath(const QString& htmlPath, const QString& source) {
    // The page as the preview server addresses it: the browser resolves a module's source from
    // there, and a path that climbs above the root stays at the root, as on any server.
    const QUrl base(QStringLiteral("http://workspace/") +
                    (htmlPath.startsWith(u'/') ? htmlPath.mid(1) : htmlPath));
    const QUrl reference(source);
    if (!reference.isValid() || !reference.scheme().isEmpty() || !reference.host().isEmpty())
        return std::nullopt;
    const QUrl resolved = base.resolved(reference);
    if (resolved.host() != u"workspace") return std::nullopt;
    // Doubled slashes (".//app.js") must not leave a rooted path that no file matches.
    QString path = QDir::cleanPath(resolved.path(QUrl::FullyDecoded));
    qsizetype rooted = 0;
    while (rooted < path.size() && path.at(rooted) == u'/')
        ++rooted;
    path.remove(0, rooted);
    if (path.isEmpty() || path == u"." || path.contains(QChar(0))) return std::nullopt;
    return path;
}

// The parameters are taken by value because the coroutine still needs its data after it has been
// suspended by a probe.
QCoro::Task<QStringList> run(QString workspace, QString htmlPath) {
    const std::optional<QString> page = readInside(workspace, htmlPath);
    if (!page) co_return QStringList();
    const ImportMap map = importMap(*page);

    QSet<QString> specifiers;
    for (const QString& source : moduleScripts(*page)) {
        const std::optional<QString> path = moduleFilePath(htmlPath, source);
        if (!path) continue;
        if (const std::optional<QString> code = readInside(workspace, *path))
            specifiers.unite(bareSpecifiers(*code));
    }
    if (specifiers.isEmpty()) co_return QStringList();

    QStringList sorted(specifiers.begin(), specifiers.end());
    // A QSet has no stable order; sorting makes the same page give its problems in the same order
    // each time.
    std::sort(sorted.begin(), sorted.end());
    QStringList problems;
    for (const QString& specifier : sorted) {
        const std::optional<QString> address = resolve(specifier, map);
        if (!address) {
            problems.append(QStringLiteral("L'import « ") + specifier +
                            QStringLiteral(" » n'est declare nulle part dans l'import map. "
                                           "Ajoute-le, sinon le module entier est abandonne."));
            continue;
        }
        const QUrl url(*address);
        // Only web addresses can be probed; a relative one, such as "./lib/three.js", counts as
        // declared and is not checked further.
        if (!url.isValid() || !url.scheme().startsWith(QLatin1String("http"))) continue;
        const std::optional<int> status = co_await headStatus(url);
        // No status means that no answer came, for instance offline or after the time-out. That
        // says nothing about the map, so it is not reported.
        if (status && *status != 200) {
            problems.append(QStringLiteral("« ") + specifier + QStringLiteral(" » pointe vers ") +
                            *address + QStringLiteral(" — HTTP ") + QString::number(*status) +
                            QStringLiteral(". Cette URL n'existe pas : corrige l'import map."));
        }
    }
    co_return problems;
}

} // namespace ImportMapCheck
