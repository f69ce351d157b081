#include "backends/web/WebReader.h"

#include "core/Text.h"
#include "core/ThreadOwners.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <memory>

namespace WebReader {

namespace {

constexpr int requestTimeoutMs = 20'000;
constexpr qsizetype titleCharacters = 120;
constexpr qsizetype snippetCharacters = 200;

const QByteArray readerAgent = "Korvu/2.0 (documentation reader)";
const QByteArray searchAgent = "Mozilla/5.0 (Macintosh) Korvu/2.0";

// One client for every call, deleted before the application object (ThreadOwners).
QNetworkAccessManager* network() {
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) manager = new QNetworkAccessManager(ThreadOwners::holder());
    return manager;
}

struct Reply {
    bool reached = false; // an HTTP answer came back
    int status = 0;
    QString contentType;
    QByteArray body;
};

QCoro::Task<Reply> get(QUrl url, QByteArray userAgent) {
    QNetworkRequest request(url);
    request.setTransferTimeout(requestTimeoutMs);
    request.setRawHeader("User-Agent", userAgent);
    std::unique_ptr<QNetworkReply> reply(network()->get(request));
    co_await reply.get();
    Reply answer;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) co_return answer;
    answer.reached = true;
    answer.status = status.toInt();
    answer.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    answer.body = reply->readAll();
    co_return answer;
}

// Spaces, tabs and the other space separators; line breaks stay.
QString trimmedAddress(const QString& address) {
    return Text::trimmedSpaces(address);
}

QString oneLine(const QString& html) {
    QString text = flatten(html);
    return text.replace(QLatin1Char('\n'), QLatin1Char(' '));
}

QString charsetIn(const QString& text) {
    static const QRegularExpression charset(
        QStringLiteral("charset\\s*=\\s*[\"']?([A-Za-z0-9_.:-]+)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = charset.match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace

QString flatten(const QString& html) {
    QString text = html;
    for (const char* name : {"script", "style", "nav", "svg", "noscript"}) {
        const QString element = QLatin1String(name);
        const QRegularExpression block(u'<' + element + QStringLiteral("[\\s\\S]*?</") + element +
                                           u'>',
                                       QRegularExpression::CaseInsensitiveOption);
        text.remove(block);
    }
    static const QRegularExpression lineTags(
        QStringLiteral("<(br|/p|/div|/h[1-6]|/li|/tr|/pre)[^>]*>"),
        QRegularExpression::CaseInsensitiveOption);
    text.replace(lineTags, QStringLiteral("\n"));
    static const QRegularExpression anyTag(QStringLiteral("<[^>]+>"));
    text.remove(anyTag);
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&#39;"), QLatin1String("'"));
    text.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    static const QRegularExpression lineEnds(QStringLiteral("[ \\t]+\\n"));
    text.replace(lineEnds, QStringLiteral("\n"));
    static const QRegularExpression blankRuns(QStringLiteral("\\n{3,}"));
    text.replace(blankRuns, QStringLiteral("\n\n"));
    return text.trimmed();
}

QList<SearchResult> parseSearchResults(const QString& html, int maxResults) {
    static const QRegularExpression link(QStringLiteral(
        "<a[^>]*class=\"[^\"]*result__a[^\"]*\"[^>]*href=\"([^\"]+)\"[^>]*>([\\s\\S]*?)</a>"));
    static const QRegularExpression snippet(
        QStringLiteral("<a[^>]*class=\"[^\"]*result__snippet[^\"]*\"[^>]*>([\\s\\S]*?)</a>"));
    QList<SearchResult> results;
    if (!link.isValid() || !snippet.isValid()) return results;

    QStringList snippets;
    for (auto it = snippet.globalMatch(html); it.hasNext();)
        snippets.append(it.next().captured(1));

    qsizetype index = 0;
    for (auto it = link.globalMatch(html); it.hasNext() && index < maxResults; ++index) {
        const QRegularExpressionMatch match = it.next();
        const QString title = oneLine(match.captured(2));
        QString address = match.captured(1);
        const qsizetype wrapped = address.indexOf(QLatin1String("uddg="));
        if (wrapped >= 0) {
            QString target = address.mid(wrapped + 5);
            const qsizetype amp = target.indexOf(QLatin1Char('&'));
            if (amp >= 0) target.truncate(amp);
            address = QUrl::fromPercentEncoding(target.toUtf8());
        }
        if (!address.startsWith(QLatin1String("http")) || title.isEmpty()) continue;
        const QString summary =
            index < snippets.size()
                ? Text::firstCharacters(oneLine(snippets.at(index)), snippetCharacters)
                : QString();
        results.append({Text::firstCharacters(title, titleCharacters), address, summary});
    }
    return results;
}

QString searchPage() {
    const QString configured = qEnvironmentVariable("KORVU_SEARCH_URL");
    return configured.isEmpty() ? QStringLiteral("https://html.duckduckgo.com/html/") : configured;
}

bool isBinaryType(const QString& contentType) {
    const QString type = contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    if (type.isEmpty() || type.startsWith(QLatin1String("text/"))) return false;
    for (const char* textual : {"html", "xml", "json", "javascript", "ecmascript", "csv", "yaml",
                                "markdown", "x-sh", "x-python", "x-www-form-urlencoded"}) {
        if (type.contains(QLatin1String(textual))) return false;
    }
    return true;
}

QString decodeBody(const QByteArray& body, const QString& contentType) {
    QString charset = charsetIn(contentType);
    if (charset.isEmpty()) charset = charsetIn(QString::fromLatin1(body.left(2048)));
    if (charset.isEmpty()) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = utf8.decode(body);
        if (!utf8.hasError()) return text;
        return QString::fromLatin1(body);
    }
    QStringDecoder declared(charset.toLatin1().constData());
    if (!declared.isValid()) return QString::fromLatin1(body);
    return declared.decode(body);
}

QCoro::Task<Result> fetch(QString address, int maxChars) {
    QString normalised = trimmedAddress(address);
    if (!normalised.startsWith(QLatin1String("http")))
        normalised = QStringLiteral("https://") + normalised;
    const QUrl url(normalised, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https") ||
        url.host().isEmpty())
        co_return Result{false, QStringLiteral("URL invalide : ") + address};

    const Reply reply = co_await get(url, readerAgent);
    if (!reply.reached) co_return Result{false, QStringLiteral("Page injoignable : ") + normalised};
    if (reply.status != 200) {
        co_return Result{false, QStringLiteral("HTTP ") + QString::number(reply.status) +
                                    QStringLiteral(" sur ") + normalised};
    }
    // A picture or an archive has no text to give; saying "success" with nothing would send the
    // model looking for a fault in the page.
    if (isBinaryType(reply.contentType) ||
        (reply.contentType.isEmpty() && reply.body.contains('\0'))) {
        const QString type = reply.contentType.isEmpty() ? QStringLiteral("binaire")
                                                         : reply.contentType.section(u';', 0, 0);
        co_return Result{false, QStringLiteral("Contenu non textuel (") + type +
                                    QStringLiteral(") sur ") + normalised +
                                    QStringLiteral(" : rien a lire.")};
    }

    QString text = decodeBody(reply.body, reply.contentType);
    if (reply.contentType.contains(QLatin1String("html")) || text.contains(QLatin1String("<html")))
        text = flatten(text);
    QString note;
    if (Text::characterCount(text) > maxChars) {
        text = Text::firstCharacters(text, maxChars);
        note = QStringLiteral("\n\n[... page tronquee a ") + QString::number(maxChars) +
               QStringLiteral(" caracteres ...]");
    }
    co_return Result{true, QStringLiteral("SOURCE : ") + normalised + QStringLiteral("\n\n") +
                               text + note};
}

QCoro::Task<Result> search(QString query, int maxResults) {
    const Result unreachable{
        false, QStringLiteral("Recherche injoignable — reessaie, ou donne-moi une URL directe.")};
    // What a URL query allows stays as it is ("&", "=", "+", "?" and "/" included).
    const QByteArray encoded = QUrl::toPercentEncoding(query, "!$&'()*+,;=:@/?~-._");
    QUrl url(searchPage() + QStringLiteral("?q=") + QString::fromLatin1(encoded), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        co_return Result{false, QStringLiteral("Requete invalide.")};

    const Reply reply = co_await get(url, searchAgent);
    if (!reply.reached || reply.status != 200) co_return unreachable;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString page = utf8.decode(reply.body);
    if (utf8.hasError()) co_return unreachable;

    const QList<SearchResult> results = parseSearchResults(page, maxResults);
    if (results.isEmpty()) {
        co_return Result{false, QStringLiteral("Aucun resultat pour « ") + query +
                                    QStringLiteral(" ». Reformule avec d'autres mots.")};
    }
    QStringList entries;
    for (qsizetype i = 0; i < results.size(); ++i) {
        const SearchResult& result = results.at(i);
        QString entry = QString::number(i + 1) + QStringLiteral(". ") + result.title +
                        QStringLiteral("\n   ") + result.url;
        if (!result.snippet.isEmpty()) entry += QStringLiteral("\n   ") + result.snippet;
        entries.append(entry);
    }
    co_return Result{
        true, QStringLiteral("RESULTATS POUR « ") + query + QStringLiteral(" » :\n\n") +
                  entries.join(QStringLiteral("\n\n")) +
                  QStringLiteral("\n\nPour lire une page : {\"tool\":\"web\",\"url\":\"...\"}")};
}

} // namespace WebReader
