/*
 * Looks up the latest version of an npm package and answers in French text with an import-map line
 * and an install command. describe() checks the name with isValidName(), queries the registry
 * given by registryBase(), and lets esmPath() pick the file to import from the manifest received.
 * It is a coroutine, suspended while the request runs. Failures come back as a Result holding
 * false and a message for the reader.
 */
#include "agent/PackageLookup.h"

#include "core/Text.h"
#include "core/ThreadOwners.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>
#include <memory>

namespace PackageLookup {

namespace {

const QString cdnBase = QStringLiteral("https://cdn.jsdelivr.net/npm");
constexpr int timeoutMs = 12000;

// The characters encodeURIComponent leaves alone: what npm allows in a name part.
bool isUrlSafePart(QStringView part) {
    // Refusing an empty part is what rejects names such as "@/core" and "@ab/".
    if (part.isEmpty()) return false;
    for (QChar c : part) {
        const char16_t u = c.unicode();
        const bool alnum =
            (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
        // Slash, percent, question mark and hash are not in the set, so a part cannot add a path
        // segment, an escape or a query to the address.
        if (!alnum && !QStringView(u"-_.!~*'()").contains(c)) return false;
    }
    return true;
}

// One client for every lookup, deleted before the application object (ThreadOwners).
QNetworkAccessManager* network() {
    // The pointer turns null when the manager is destroyed, so a later call creates a new one
    // instead of using a dangling address.
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) manager = new QNetworkAccessManager(ThreadOwners::holder());
    return manager;
}

} // namespace

QString registryBase() {
    // Read at each call, so a changed variable takes effect at the next lookup; unset and empty
    // both mean the public registry.
    QString base = qEnvironmentVariable("KORVU_NPM_REGISTRY_URL");
    if (base.isEmpty()) base = QStringLiteral("https://registry.npmjs.org");
    // describe() adds its own slash, so trailing ones are removed here to avoid a doubled one.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

bool isValidName(const QString& name) {
    // 214 is npm's own limit on the length of a name, scope included.
    if (name.isEmpty() || name.size() > 214) return false;
    if (name.startsWith(QLatin1Char('.')) || name.startsWith(QLatin1Char('_'))) return false;
    if (name.compare(QLatin1String("node_modules"), Qt::CaseInsensitive) == 0 ||
        name.compare(QLatin1String("favicon.ico"), Qt::CaseInsensitive) == 0)
        return false;
    if (name.startsWith(QLatin1Char('@'))) {
        const qsizetype slash = name.indexOf(QLatin1Char('/'));
        if (slash < 0) return false;
        // For "@ab/core" the slash is at 3, so the scope is the 2 characters from 1, "ab", and the
        // package is "core". A second slash would fall into the package part and be refused there.
        const QStringView scope = QStringView(name).mid(1, slash - 1);
        const QStringView package = QStringView(name).mid(slash + 1);
        return isUrlSafePart(scope) && isUrlSafePart(package) && !package.startsWith(u'.') &&
               !package.startsWith(u'_');
    }
    return isUrlSafePart(name);
}

QString esmPath(const QJsonObject& json, const QString& name) {
    Q_UNUSED(name);
    // The order is the preference, with the ES module entry first. A field that is missing, not a
    // string or without a .js or .mjs ending gives way to the next.
    for (const char* field : {"module", "jsdelivr", "unpkg", "main"}) {
        const QJsonValue value = json.value(QLatin1String(field));
        if (!value.isString()) continue;
        QString path = value.toString();
        if (!path.endsWith(QLatin1String(".js")) && !path.endsWith(QLatin1String(".mjs"))) continue;
        // The path is appended after "name@version/", so "./dist/a.mjs" must become "dist/a.mjs".
        if (path.startsWith(QLatin1String("./"))) path.remove(0, 2);
        return path;
    }
    // jsDelivr serves an ES module build of a package under this path, which suits a manifest that
    // names no usable file.
    return QStringLiteral("+esm");
}

// The name is taken by value: the coroutine then holds its own copy across the suspension.
QCoro::Task<Result> describe(QString name) {
    QString cleaned = Text::trimmedAsciiBlanks(name);
    if (cleaned.startsWith(QLatin1String("npm:"))) cleaned.remove(0, 4);

    // A name outside npm's rules is refused before any request, so that nothing from the
    // model can reshape the registry address.
    const QByteArray encoded = cleaned.toUtf8().toPercentEncoding("!$&'()*+,/:;=@");
    // The encoding leaves "@" and "/" as they are, so a scoped name keeps its form: "@ab/core"
    // gives a path ending in "@ab/core/latest".
    const QUrl url(registryBase() + QLatin1Char('/') + QString::fromLatin1(encoded) +
                       QStringLiteral("/latest"),
                   QUrl::StrictMode);
    if (!isValidName(cleaned) || !url.isValid()) {
        Result invalid{false, QStringLiteral("Nom de paquet invalide : ") + name};
        co_return invalid;
    }

    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    // The deleter runs on each return from here on. It uses deleteLater() because a reply must not
    // be deleted directly while its finished signal is being handled, which may be where the
    // coroutine resumes.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        network()->get(request), [](QNetworkReply* r) { r->deleteLater(); });
    // The status and the body are read only after this point, once the reply has finished.
    co_await reply.get();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means that no HTTP response arrived, as with a refused connection or a timeout; an
    // HTTP error such as 404 has one and is handled further down.
    if (!status.isValid()) {
        if (reply->error() != QNetworkReply::NoError) {
            Result unreachable{
                false, QStringLiteral("Le registre npm est injoignable. Verifie la connexion, "
                                      "ou installe la dependance avec `execute` si un "
                                      "package.json existe.")};
            co_return unreachable;
        }
        Result unexpected{false, QStringLiteral("Reponse inattendue du registre npm.")};
        co_return unexpected;
    }

    const int code = status.toInt();
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
    const QJsonObject manifest = document.object();
    // A body that is not JSON gives a null document and fails here too. The version must be a
    // string because the addresses and the install command below are built from it.
    if (code != 200 || !document.isObject() ||
        !manifest.value(QLatin1String("version")).isString()) {
        Result notFound{false, QStringLiteral("Paquet « ") + cleaned +
                                   QStringLiteral(" » introuvable sur npm (HTTP ") +
                                   QString::number(code) +
                                   QStringLiteral("). Verifie l'orthographe.")};
        co_return notFound;
    }

    const QString version = manifest.value(QLatin1String("version")).toString();
    const QString description = manifest.value(QLatin1String("description")).toString();
    const QString homepage = manifest.value(QLatin1String("homepage")).toString();
    QStringList lines{QStringLiteral("Paquet : ") + cleaned,
                      QStringLiteral("Version actuelle : ") + version};
    if (!description.isEmpty()) lines.append(QStringLiteral("Description : ") + description);
    if (!homepage.isEmpty()) lines.append(QStringLiteral("Documentation : ") + homepage);
    lines.append(QString());
    lines.append(QStringLiteral("Page statique (import map) :"));
    lines.append(QStringLiteral("  \"") + cleaned + QStringLiteral("\": \"") + cdnBase +
                 QLatin1Char('/') + cleaned + QLatin1Char('@') + version + QLatin1Char('/') +
                 esmPath(manifest, cleaned) + QLatin1Char('"'));
    // In an import map, a key ending in a slash maps whatever follows it, so "three/addons/a.js"
    // leads to "examples/jsm/a.js". The target must end in a slash as well.
    if (cleaned == QLatin1String("three")) {
        lines.append(QStringLiteral("  \"three/addons/\": \"") + cdnBase +
                     QStringLiteral("/three@") + version + QStringLiteral("/examples/jsm/\""));
    }
    lines.append(QString());
    lines.append(QStringLiteral("Projet node : execute `npm install ") + cleaned +
                 QLatin1Char('@') + version + QLatin1Char('`'));
    lines.append(QStringLiteral(
        "Ces URL viennent du registre, pas de ta memoire : utilise-les telles quelles."));
    Result found{true, lines.join(QLatin1Char('\n'))};
    co_return found;
}

} // namespace PackageLookup
