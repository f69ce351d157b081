#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

/// The agent's reader of the web: one page as plain text, and the results of a web search, both
/// written for the model. Stateless; every call makes its own request. The results page is
/// that of a public HTML search service; KORVU_SEARCH_URL points it elsewhere (a stand-in).
namespace WebReader {

struct SearchResult {
    QString title;   // plain text on one line, at most 120 characters
    QString url;     // the target, unwrapped from the service's redirect link
    QString snippet; // plain text on one line, at most 200 characters; empty when none

    bool operator==(const SearchResult&) const = default;
};

/// A success flag and its text; on failure the text is a French reason for the model.
struct Result {
    bool ok = false;
    QString text;
};

/// Downloads one page (20 s) and answers "SOURCE : <address>", a blank line and its text,
/// cut at `maxChars` characters with a note.
QCoro::Task<Result> fetch(QString address, int maxChars);

/// Runs a search (20 s) and answers the numbered results, at most `maxResults` of them.
QCoro::Task<Result> search(QString query, int maxResults);

/// HTML as readable plain text: scripts, styles and navigation dropped, tags removed, a few
/// entities decoded, blank lines collapsed.
QString flatten(const QString& html);

/// The results of a results page, in page order; links without an absolute target or a
/// title are skipped.
QList<SearchResult> parseSearchResults(const QString& html, int maxResults);

/// The address of the results page, without the query.
QString searchPage();

/// The text of a body as the page declares it: the charset of `contentType`, else of a meta
/// element, else UTF-8 when the bytes are valid UTF-8; Latin-1 for anything Qt cannot decode.
QString decodeBody(const QByteArray& body, const QString& contentType);

/// Whether a content type names something that is not text (an image, an archive...).
bool isBinaryType(const QString& contentType);

} // namespace WebReader
