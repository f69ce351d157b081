#include "backends/web/WebReader.h"

#include "core/Text.h"
#include "core/ThreadOwners.h"
#include "models/HttpSupport.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>

namespace WebReader {

namespace {

constexpr int requestTimeoutMs = 20'000;
// What is read of one body at most: far more text than a reading keeps, and a bound on the
// memory and the time its decoding takes.
constexpr qsizetype maxBodyBytes = qsizetype(8) << 20;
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
    bool reached = false; // an HTTP answer came back, whole or cut at the size cap
    int status = 0;
    QString contentType;
    QByteArray body;
    bool cut = false; // the body went on past the size cap
};

// The time-out bounds the whole download, not only the pauses: a page that keeps sending
// would never end. A body past the cap is cut there and the rest never downloaded.
QCoro::Task<Reply> get(QUrl url, QByteArray userAgent) {
    QNetworkRequest request(url);
    request.setTransferTimeout(requestTimeoutMs);
    request.setRawHeader("User-Agent", userAgent);
    const HttpSupport::ReplyPtr reply(network()->get(request));
    HttpSupport::limitTotalTime(reply.get(), requestTimeoutMs);
    Reply answer;
    while (!reply->isFinished() && !answer.cut) {
        co_await HttpSupport::moreDataOrEnd(reply.get());
        // An aborted reply (the whole limit passed) is closed: nothing more to read.
        if (!reply->isOpen()) break;
        answer.body += reply->read(maxBodyBytes + 1 - answer.body.size());
        answer.cut = answer.body.size() > maxBodyBytes;
    }
    if (!answer.cut && reply->isOpen())
        answer.body += reply->read(maxBodyBytes + 1 - answer.body.size());
    if (answer.body.size() > maxBodyBytes) {
        answer.cut = true;
        answer.body.truncate(maxBodyBytes);
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool timedOut = !answer.cut && reply->error() == QNetworkReply::OperationCanceledError;
    if (!status.isValid() || timedOut) {
        Reply unreached;
        co_return unreached;
    }
    answer.reached = true;
    answer.status = status.toInt();
    answer.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    co_return answer;
}

// The body without a UTF-8 sequence that the cut left unfinished at its end.
QByteArray withoutCutSequence(QByteArray body) {
    qsizetype start = body.size();
    while (start > 0 && body.size() - start < 4 && (uchar(body[start - 1]) & 0xC0) == 0x80)
        --start;
    if (start == 0) return body;
    const uchar lead = uchar(body[start - 1]);
    const qsizetype length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (body.size() - (start - 1) < length) body.truncate(start - 1);
    return body;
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

// One "<a" element of a result page.
struct Anchor {
    QStringView href;    // the href written after the class attribute, when asked for
    QStringView content; // up to the next "</a>"
};

// The "<a" elements whose class attribute holds `className` (and, when `withHref`, a non-empty
// href after it), with their content. A scan rather than one expression: an expression with
// open-ended attribute runs backtracks over a tag that never closes.
QList<Anchor> anchorsOfClass(QStringView html, QStringView className, bool withHref) {
    QList<Anchor> anchors;
    const auto quotedValue = [](QStringView attributes, QStringView name,
                                qsizetype from) -> std::pair<qsizetype, qsizetype> {
        const qsizetype start = attributes.indexOf(name, from);
        if (start < 0) return {-1, -1};
        const qsizetype valueStart = start + name.size();
        return {valueStart, attributes.indexOf(u'"', valueStart)};
    };
    qsizetype tagEnd = -1;
    for (qsizetype at = html.indexOf(u"<a"); at >= 0; at = html.indexOf(u"<a", at + 2)) {
        // A tag ends at its first ">"; later openings before it share that end.
        if (tagEnd < at) tagEnd = html.indexOf(u'>', at);
        if (tagEnd < 0) break;
        const QStringView attributes = html.sliced(at + 2, tagEnd - at - 2);
        qsizetype classEnd = -1;
        for (qsizetype from = 0;;) {
            const auto [valueStart, valueEnd] = quotedValue(attributes, u"class=\"", from);
            if (valueStart < 0 || valueEnd < 0) break;
            if (attributes.sliced(valueStart, valueEnd - valueStart).contains(className)) {
                classEnd = valueEnd + 1;
                break;
            }
            from = valueStart;
        }
        if (classEnd < 0) continue;
        QStringView href;
        if (withHref) {
            const auto [valueStart, valueEnd] = quotedValue(attributes, u"href=\"", classEnd);
            if (valueStart < 0 || valueEnd <= valueStart) continue;
            href = attributes.sliced(valueStart, valueEnd - valueStart);
        }
        const qsizetype close = html.indexOf(u"</a>", tagEnd + 1);
        // No later element can close either.
        if (close < 0) break;
        anchors.append({href, html.sliced(tagEnd + 1, close - tagEnd - 1)});
        at = close + 4 - 2;
    }
    return anchors;
}

} // namespace

QString flatten(const QString& html) {
    QString text = html;
    static const QList<QRegularExpression> blocks = [] {
        QList<QRegularExpression> list;
        for (const char* name : {"script", "style", "nav", "svg", "noscript"}) {
            const QString element = QLatin1String(name);
            list.append(
                QRegularExpression(u'<' + element + QStringLiteral("[\\s\\S]*?</") + element + u'>',
                                   QRegularExpression::CaseInsensitiveOption));
        }
        return list;
    }();
    for (const QRegularExpression& block : blocks)
        text.remove(block);
    static const QRegularExpression lineTags(
        QStringLiteral("<(br|/p|/div|/h[1-6]|/li|/tr|/pre)[^>]*>"),
        QRegularExpression::CaseInsensitiveOption);
    text.replace(lineTags, QStringLiteral("\n"));
    static const QRegularExpression anyTag(QStringLiteral("<[^>]+>"));
    text.remove(anyTag);
    // One pass (QString::replace grows with the square of the number of replacements), giving
    // what replacing each entity in turn gives: an escaped ampersand before a later entity
    // name makes that entity.
    text = Text::replacedAll(text, {{u"&lt;", u"<"},
                                    {u"&gt;", u">"},
                                    {u"&amp;quot;", u"\""},
                                    {u"&amp;#39;", u"'"},
                                    {u"&amp;nbsp;", u" "},
                                    {u"&amp;", u"&"},
                                    {u"&quot;", u"\""},
                                    {u"&#39;", u"'"},
                                    {u"&nbsp;", u" "}});
    static const QRegularExpression lineEnds(QStringLiteral("[ \\t]+\\n"));
    text.replace(lineEnds, QStringLiteral("\n"));
    static const QRegularExpression blankRuns(QStringLiteral("\\n{3,}"));
    text.replace(blankRuns, QStringLiteral("\n\n"));
    return text.trimmed();
}

QList<SearchResult> parseSearchResults(const QString& html, int maxResults) {
    QList<SearchResult> results;
    QStringList snippets;
    for (const Anchor& anchor : anchorsOfClass(html, u"result__snippet", false))
        snippets.append(anchor.content.toString());

    qsizetype index = 0;
    for (const Anchor& anchor : anchorsOfClass(html, u"result__a", true)) {
        if (index >= maxResults) break;
        const QString title = oneLine(anchor.content.toString());
        QString address = anchor.href.toString();
        const qsizetype wrapped = address.indexOf(QLatin1String("uddg="));
        if (wrapped >= 0) {
            QString target = address.mid(wrapped + 5);
            const qsizetype amp = target.indexOf(QLatin1Char('&'));
            if (amp >= 0) target.truncate(amp);
            address = QUrl::fromPercentEncoding(target.toUtf8());
        }
        const qsizetype at = index++;
        if (!address.startsWith(QLatin1String("http")) || title.isEmpty()) continue;
        const QString summary =
            at < snippets.size()
                ? Text::firstCharacters(oneLine(snippets.at(at)), snippetCharacters)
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

namespace {

// The body as text, flattened when it is HTML: slow on a large page, so run off the main
// thread.
QString readableText(const QByteArray& body, const QString& contentType) {
    QString text = decodeBody(body, contentType);
    if (contentType.contains(QLatin1String("html")) || text.contains(QLatin1String("<html")))
        text = flatten(text);
    return text;
}

} // namespace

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

    // Decoding and flattening a large page takes a while: done off the main thread.
    const QByteArray body = reply.cut ? withoutCutSequence(reply.body) : reply.body;
    const QString contentType = reply.contentType;
    QString text = co_await QtConcurrent::run(&readableText, body, contentType);
    QString note;
    if (reply.cut)
        note = QStringLiteral("\n\n[... page tronquee apres ") +
               QString::number(maxBodyBytes >> 20) + QStringLiteral(" Mo ...]");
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
