#include "agent/ToolCall.h"

#include <QSet>
#include <QUrl>

namespace {

// The page tools load a target that begins with "http://" or "https://" as it is, and resolve
// anything else as a path against the project's preview server; only the host matters here, so
// a stand-in base on the local machine resolves paths the same way.
const QUrl previewBase(QStringLiteral("http://localhost/"));

bool isLocalHost(const QString& host) {
    const QString lowered = host.toLower();
    return lowered == u"localhost" || lowered == u"127.0.0.1" || lowered == u"0.0.0.0";
}

// The host a browser reaches for an http(s) address. Browsers read these schemes leniently:
// any run of slashes or backslashes may follow the colon ("http:evil.example",
// "https:///evil.example"), a backslash ends the host like a slash, and user information before
// the last "@" is not part of the host.
QString browserHost(const QString& address) {
    QString rest = address.mid(address.indexOf(u':') + 1);
    qsizetype start = 0;
    while (start < rest.size() && (rest.at(start) == u'/' || rest.at(start) == u'\\'))
        ++start;
    qsizetype end = start;
    while (end < rest.size() && !QStringView(u"/\\?#").contains(rest.at(end)))
        ++end;
    QString authority = rest.mid(start, end - start);
    authority = authority.mid(authority.lastIndexOf(u'@') + 1);
    if (authority.isEmpty()) return {};
    // Let the URL parser normalise the host (case, IPv4 short forms, IPv6 brackets, port).
    const QUrl url(QStringLiteral("http://") + authority + u'/');
    if (!url.isValid() || url.host().isEmpty()) return authority.toLower();
    return url.host();
}

} // namespace

QString desktopFileName(const QString& path) {
    // File managers and launchers drop trailing dots and blanks before they judge a file by its
    // type: "x.desktop." and "run.sh " are a launcher and a script to them.
    QString name = path.section(u'/', -1);
    while (!name.isEmpty() && (name.back() == u'.' || name.back().isSpace()))
        name.chop(1);
    return name.toLower();
}

bool namesADocument(const QString& path) {
    // Only what the desktop shows in a viewer; anything else (a program, a script, a launcher,
    // an archive, a file without a type, a type unknown here) may be run.
    static const QSet<QString> documents{
        "pdf",  "txt",  "md",   "markdown", "html", "htm", "css",  "json", "csv", "tsv",
        "xml",  "svg",  "png",  "jpg",      "jpeg", "gif", "webp", "bmp",  "tif", "tiff",
        "heic", "avif", "mp3",  "wav",      "ogg",  "oga", "flac", "m4a",  "aac", "opus",
        "mp4",  "m4v",  "webm", "mov",      "mkv",  "avi", "docx", "doc",  "odt", "rtf",
        "xlsx", "xls",  "ods",  "pptx",     "ppt",  "odp", "epub", "log",
    };
    const QString name = desktopFileName(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 && documents.contains(name.mid(dot + 1));
}

bool pageTargetIsRemote(const QString& target) {
    QUrl loaded;
    if (target.startsWith(u"http://") || target.startsWith(u"https://")) {
        loaded = QUrl(target);
    } else {
        const QString path = target.startsWith(u'/') ? target.mid(1) : target;
        const QUrl reference(path);
        if (!reference.isValid()) return false;
        loaded = previewBase.resolved(reference);
    }
    if (!loaded.isValid())
        return false; // nothing gets loaded: the tool fails on an invalid address
    const QString encoded = QString::fromUtf8(loaded.toEncoded());
    // A source view loads the address it wraps. The prefixes are skipped, not cut off one copy
    // at a time, so that a long run of them costs no more than its length.
    const QStringView sourceView(u"view-source:");
    qsizetype wrapped = 0;
    while (QStringView(encoded).mid(wrapped).startsWith(sourceView, Qt::CaseInsensitive))
        wrapped += sourceView.size();
    const QString address = encoded.mid(wrapped);
    const qsizetype colon = address.indexOf(u':');
    const QString scheme = colon < 0 ? QString() : address.left(colon).toLower();
    if (scheme != u"http" && scheme != u"https") return false;
    const QString host = browserHost(address);
    return !host.isEmpty() && !isLocalHost(host);
}

bool ToolCall::needsPermission() const {
    // "blender" runs a script the model wrote, like a shell command.
    if (tool == u"execute" || tool == u"delete" || tool == u"lancer" || tool == u"mcp" ||
        tool == u"blender")
        return true;
    if (tool == u"historique") {
        if (!path) return false;
        return to != QStringLiteral("voir");
    }
    if (tool == u"naviguer") return pageTargetIsRemote(url ? *url : path.value_or(QString()));
    if (tool == u"check") return pageTargetIsRemote(path.value_or(QString()));
    if (tool == u"open") {
        if (!path || path->isEmpty()) return false;
        if (path->startsWith(u"http://") || path->startsWith(u"https://")) return false;
        return !namesADocument(*path);
    }
    return false;
}

bool requiresConsent(const ToolCall& call, bool strictWorkspace) {
    if (call.needsPermission()) return true;
    if (!strictWorkspace) return false;
    return call.tool == u"write" || call.tool == u"edit" || call.tool == u"delete" ||
           call.tool == u"move";
}
