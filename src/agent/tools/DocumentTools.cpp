/*
 * Turns an HTML page of the workspace into a PDF, Word, RTF or plain-text file placed beside it,
 * and separately writes a starter style sheet. document() resolves both paths through
 * ProjectManager, then takes one of two routes: a PDF is rendered from the page's preview address,
 * the other formats go through pandoc. Word takes two pandoc runs with a JSON tree in between, in
 * which PictureSources rewrites the image sources. The helpers report failure as an optional text:
 * no value means success, and a value, even an empty one, means failure.
 */
#include "agent/ToolFrame.h"
#include "agent/tools/PageCheckTools.h"
#include "core/DurableFile.h"
#include "core/PathText.h"
#include "platform/ProcessRunner.h"
#include "store/ProjectManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

namespace PageCheckTools {

namespace {

constexpr double pdfLoadSeconds = 20;
// Applies to each pandoc run, so a Word document, which takes two, may need up to a minute.
constexpr std::chrono::milliseconds conversionLimit{30'000};
// In characters, for the part of pandoc's message repeated in the answer.
constexpr qsizetype conversionOutputKept = 300;

// Each name is also the extension of the file produced. They are in lower case because document()
// lowers the requested format before looking it up.
const QStringList documentFormats{QStringLiteral("pdf"), QStringLiteral("docx"),
                                  QStringLiteral("rtf"), QStringLiteral("txt")};

// pandoc's names of the formats; "txt" is its plain text.
QString pandocFormat(const QString& format) {
    return format == u"txt" ? QStringLiteral("plain") : format;
}

// Returns the error text when the write fails and nothing when it succeeds, so `if
// (writeBytes(...))` is the failure branch.
std::optional<QString> writeBytes(const QString& location, const QByteArray& bytes) {
    return DurableFile::replace(location, bytes);
}

// Where a converted document takes its pictures: web addresses, and files of the workspace
// named relatively to the page. A workspace picture is read through the workspace guard, its
// name decoded first as pandoc would decode it ("..%2F" climbs like "../"), and copied into the
// conversion's own folder, which the document then names: pandoc reads exactly the checked
// bytes. Any other source (an absolute path, a climb out of the workspace, a link leading
// outside) is emptied, so the document shows the picture's text instead.
struct PictureSources {
    ProjectManager* pm = nullptr;
    QString projectId;
    QString pageFolder; // the page's folder, as a workspace path
    QString copies;     // where the checked pictures are copied
    // Numbers the copies, so that a/logo.png and b/logo.png become image-1.png and image-2.png
    // instead of overwriting each other in the one folder.
    int copied = 0;

    // Returns what the document should name in place of `written`: the same web address, the path
    // of a checked copy, or an empty text when the source is refused or cannot be read or copied.
    QString source(const QString& written) {
        const QUrl url(written);
        if (url.scheme() == u"http" || url.scheme() == u"https") return written;
        // Decoded exactly once: "photo%20a.png" becomes "photo a.png", while "%252F" becomes
        // "%2F", whose remaining "%" gets it refused just below.
        const QString decoded = QUrl::fromPercentEncoding(written.toUtf8());
        // What is left encoded, a query or a fragment could be read another way by pandoc.
        static const QRegularExpression ambiguous(QStringLiteral("[%?#\\\\:]"));
        // The leading slash covers absolute paths and also addresses of the form
        // "//host/image.png", which have no scheme and so were not taken as web addresses above.
        if (decoded.isEmpty() || decoded.startsWith(u'/') || ambiguous.match(decoded).hasMatch() ||
            PathText::hasControlCharacter(decoded))
            return {};
        // Names are relative to the page, not to the workspace: from "docs", "../img/a.png"
        // becomes "img/a.png". A climb that goes too far keeps its "..", as "../../x.png" gives
        // "../x.png", and it is readFileBytes() that has to turn it down.
        const QString path = QDir::cleanPath(pageFolder + u'/' + decoded);
        const WorkspaceResult<QByteArray> bytes = pm->readFileBytes(projectId, path);
        if (!bytes) return {};
        const QString suffix = QFileInfo(decoded).suffix();
        const QString copy = copies + QStringLiteral("/image-") + QString::number(++copied) +
                             (suffix.isEmpty() ? QString() : u'.' + suffix);
        // A value here means the copy failed; the picture is then dropped rather than named by a
        // path that holds nothing.
        if (writeBytes(copy, *bytes)) return {};
        return copy;
    }

    // Walks the tree depth first and edits it in place. toArray() and toObject() give copies, so
    // each level must be assigned back to `node` once its children are done; without that, the new
    // sources would be lost. Texts, numbers and other plain values are left as they are.
    void keep(QJsonValueRef node) {
        if (node.isArray()) {
            QJsonArray array = node.toArray();
            for (qsizetype i = 0; i < array.size(); ++i)
                keep(array[i]);
            node = array;
            return;
        }
        if (!node.isObject()) return;
        QJsonObject object = node.toObject();
        // In pandoc's tree an image is {"t":"Image","c":[attributes, text, [address, title]]}, so
        // the address is the first item of the third. If that item is missing, at(2) gives an
        // undefined value, the target comes out empty and the node is left alone.
        if (object.value(QLatin1String("t")) == QLatin1String("Image")) {
            QJsonArray content = object.value(QLatin1String("c")).toArray();
            QJsonArray target = content.at(2).toArray();
            if (!target.isEmpty()) {
                target[0] = source(target.at(0).toString());
                content[2] = target;
                object[QLatin1String("c")] = content;
            }
        }
        // Runs for images too, since their text is a list of nodes that may itself contain an
        // image. Only values are replaced during the loop, no key is added, so the iterator stays
        // valid.
        for (auto it = object.begin(); it != object.end(); ++it)
            keep(it.value());
        node = object;
    }
};

// Runs pandoc once. Three failures are told apart from success: it could not start, it ended with
// an error code, or it ran out of time. The text returned may be empty if pandoc printed nothing,
// so callers test whether there is a value, not what it holds.
QCoro::Task<std::optional<QString>> runPandoc(QStringList arguments, QString folder) {
    ProcessRequest request;
    request.program = QStringLiteral("pandoc");
    request.arguments = arguments;
    request.workingDirectory = folder;
    request.timeout = conversionLimit;
    // pandoc writes its errors to the error channel; merged, they end up in `out`, which is the
    // text returned on failure.
    request.mergeChannels = true;
    const ProcessOutcome outcome = co_await ProcessRunner::run(request);
    if (!outcome.started) co_return outcome.startError;
    if (outcome.code != 0 || outcome.timedOut) co_return QString::fromUtf8(outcome.out);
    co_return std::nullopt;
}

// The page converted by pandoc, which gets its arguments as a list. Sandboxed, pandoc reads and
// writes only the files named to it; its Word writer cannot run sandboxed, so for Word the page
// is first read sandboxed into pandoc's document tree, whose images are kept to the workspace.
QCoro::Task<std::optional<QString>> convertWithPandoc(QString input, QString output, QString format,
                                                      PictureSources pictures) {
    // A file left by an earlier conversion would make the existence checks below succeed even if
    // pandoc wrote nothing this time.
    QFile::remove(output);
    const QString folder = QFileInfo(input).absolutePath();
    // One sandboxed run is enough for RTF and plain text. --standalone asks for a complete
    // document rather than a fragment, which RTF needs to be opened on its own, and "--" ends the
    // options so that what follows is read as a file name.
    if (format != u"docx") {
        const QStringList arguments{QStringLiteral("--sandbox"),
                                    QStringLiteral("--standalone"),
                                    QStringLiteral("--from=html"),
                                    QStringLiteral("--to=") + pandocFormat(format),
                                    QStringLiteral("--output=") + output,
                                    QStringLiteral("--"),
                                    input};
        const std::optional<QString> failure = co_await runPandoc(arguments, folder);
        if (failure) co_return failure;
        // pandoc reported success but left no file: the empty text still counts as a failure, with
        // no detail to add.
        if (!QFileInfo::exists(output)) co_return QString();
        co_return std::nullopt;
    }

    // Holds the tree and the picture copies, and is deleted with its contents when the coroutine
    // ends. The second pandoc run must therefore finish before this function returns, which the
    // co_await ensures.
    QTemporaryDir scratch;
    if (!scratch.isValid()) co_return scratch.errorString();
    const QString tree = scratch.filePath(QStringLiteral("page.json"));
    const QStringList reading{QStringLiteral("--sandbox"), QStringLiteral("--from=html"),
                              QStringLiteral("--to=json"), QStringLiteral("--output=") + tree,
                              QStringLiteral("--"),        input};
    std::optional<QString> failure = co_await runPandoc(reading, folder);
    if (failure) co_return failure;
    QFile treeFile(tree);
    if (!treeFile.open(QIODevice::ReadOnly)) co_return treeFile.errorString();
    QJsonDocument document = QJsonDocument::fromJson(treeFile.readAll());
    treeFile.close();
    QJsonObject root = document.object();
    // Set here because the folder exists just for this conversion; the caller fills in the other
    // fields.
    pictures.copies = scratch.path();
    // "blocks" is the body of the page in pandoc's tree. The index operator on a non-const object
    // gives a reference to the slot, so keep() changes `root` itself, which is then written over
    // the first tree.
    pictures.keep(root[QLatin1String("blocks")]);
    // A cut page would come out as a shorter document, converted without a word.
    if (const std::optional<QString> failure =
            DurableFile::replace(tree, QJsonDocument(root).toJson(QJsonDocument::Compact)))
        co_return failure;
    // Reads the rewritten tree, not the page. This run has no --sandbox, so the picture addresses
    // must already have been replaced: the order reading, rewriting, writing cannot change.
    const QStringList writing{QStringLiteral("--standalone"), QStringLiteral("--from=json"),
                              QStringLiteral("--to=docx"),    QStringLiteral("--output=") + output,
                              QStringLiteral("--"),           tree};
    failure = co_await runPandoc(writing, folder);
    if (failure) co_return failure;
    if (!QFileInfo::exists(output)) co_return QString();
    co_return std::nullopt;
}

} // namespace

// Built at the first call and then shared by reference, which lets base() use it both as content
// and for its line count. The dark theme redefines only the colour variables, so a rule follows it
// as long as it takes its colours from them. Spacing is a multiple of --pas: three times 8px gives
// the 24px gap of the grid.
const QString& baseStyleSheet() {
    static const QString sheet = QStringLiteral(
        "/* Base Korvu — reset, echelle, responsive, mode sombre.\n"
        "   Habille-la, ne la reecris pas. */\n"
        "\n"
        ":root {\n"
        "  --pas: 8px;\n"
        "  --texte: #1a1c20;\n"
        "  --texte-doux: #5b6270;\n"
        "  --fond: #ffffff;\n"
        "  --surface: #f5f6f8;\n"
        "  --bord: #e2e5ea;\n"
        "  --accent: #2f6df6;\n"
        "  --accent-contraste: #ffffff;\n"
        "  --rayon: 10px;\n"
        "  --lecture: 68ch;\n"
        "}\n"
        "\n"
        "@media (prefers-color-scheme: dark) {\n"
        "  :root {\n"
        "    --texte: #e8eaee;\n"
        "    --texte-doux: #9aa2b1;\n"
        "    --fond: #121418;\n"
        "    --surface: #1b1e24;\n"
        "    --bord: #2a2f38;\n"
        "    --accent: #6f9bff;\n"
        "    --accent-contraste: #0d1016;\n"
        "  }\n"
        "}\n"
        "\n"
        "*, *::before, *::after { box-sizing: border-box; }\n"
        "\n"
        "body {\n"
        "  margin: 0;\n"
        "  font-family: system-ui, -apple-system, \"Segoe UI\", Roboto, sans-serif;\n"
        "  font-size: 16px;\n"
        "  line-height: 1.6;\n"
        "  color: var(--texte);\n"
        "  background: var(--fond);\n"
        "  -webkit-font-smoothing: antialiased;\n"
        "}\n"
        "\n"
        "h1, h2, h3 { line-height: 1.2; margin: 0 0 calc(var(--pas) * 2); font-weight: 650; }\n"
        "h1 { font-size: clamp(2rem, 5vw, 3rem); letter-spacing: -0.02em; }\n"
        "h2 { font-size: clamp(1.5rem, 3.5vw, 2rem); letter-spacing: -0.01em; }\n"
        "h3 { font-size: 1.25rem; }\n"
        "p  { margin: 0 0 calc(var(--pas) * 2); max-width: var(--lecture); }\n"
        "\n"
        "a {\n"
        "  color: var(--accent);\n"
        "  text-decoration: none;\n"
        "  border-bottom: 1px solid color-mix(in srgb, var(--accent) 35%, transparent);\n"
        "  transition: border-color .15s ease, color .15s ease;\n"
        "}\n"
        "a:hover { border-bottom-color: var(--accent); }\n"
        "a:focus-visible, button:focus-visible {\n"
        "  outline: 2px solid var(--accent);\n"
        "  outline-offset: 2px;\n"
        "}\n"
        "\n"
        ".contenu {\n"
        "  width: 100%;\n"
        "  max-width: 1080px;\n"
        "  margin-inline: auto;\n"
        "  padding: calc(var(--pas) * 5) calc(var(--pas) * 3);\n"
        "}\n"
        "\n"
        ".grille {\n"
        "  display: grid;\n"
        "  gap: calc(var(--pas) * 3);\n"
        "  grid-template-columns: repeat(auto-fit, minmax(260px, 1fr));\n"
        "}\n"
        "\n"
        ".carte {\n"
        "  background: var(--surface);\n"
        "  border: 1px solid var(--bord);\n"
        "  border-radius: var(--rayon);\n"
        "  padding: calc(var(--pas) * 3);\n"
        "}\n"
        "\n"
        ".bouton {\n"
        "  display: inline-flex;\n"
        "  align-items: center;\n"
        "  gap: var(--pas);\n"
        "  padding: calc(var(--pas) * 1.5) calc(var(--pas) * 3);\n"
        "  min-height: 44px;\n"
        "  border: 0;\n"
        "  border-radius: var(--rayon);\n"
        "  background: var(--accent);\n"
        "  color: var(--accent-contraste);\n"
        "  font: inherit;\n"
        "  font-weight: 600;\n"
        "  cursor: pointer;\n"
        "  transition: filter .15s ease, transform .15s ease;\n"
        "}\n"
        ".bouton:hover { filter: brightness(1.08); }\n"
        ".bouton:active { transform: translateY(1px); }\n"
        "\n"
        "img, svg, video { max-width: 100%; height: auto; display: block; }\n"
        "\n"
        "@media (max-width: 600px) {\n"
        "  .contenu { padding: calc(var(--pas) * 3) calc(var(--pas) * 2); }\n"
        "}\n"
        "\n"
        "@media (prefers-reduced-motion: reduce) {\n"
        "  * { animation: none !important; transition: none !important; }\n"
        "}");
    return sheet;
}

// Checks the request and both paths before converting anything, then branches on the format. Both
// branches must leave the finished file at `output`, because the answer reads its size from there.
QCoro::Task<ToolResult> document(ToolCall call, ToolContext context) {
    if (!call.path || call.path->isEmpty()) {
        co_return ToolFrame::fail(
            call, QStringLiteral("Parametre 'path' manquant : la page HTML a convertir."));
    }
    const QString path = *call.path;
    // PDF when no format is given; lowering the text makes "PDF" or "Docx" acceptable.
    const QString format = call.to ? call.to->toLower() : QStringLiteral("pdf");
    if (!documentFormats.contains(format)) {
        co_return ToolFrame::fail(call, QStringLiteral("Format inconnu : ") + format +
                                            QStringLiteral(". Choisis pdf, docx, rtf ou txt."));
    }
    const QString lowered = path.toLower();
    if (!lowered.endsWith(QLatin1String(".html")) && !lowered.endsWith(QLatin1String(".htm"))) {
        co_return ToolFrame::fail(
            call, QStringLiteral("`document` convertit une page HTML. Ecris d'abord ton contenu en "
                                 "HTML (mise en page comprise), puis convertis-le."));
    }
    ProjectManager* pm = context.pm;
    const WorkspaceResult<QString> input = pm->workspaceFileURL(context.projectId, path);
    if (!input) co_return ToolFrame::fail(call, input.errorDescription());
    if (!QFileInfo::exists(*input))
        co_return ToolFrame::fail(call, ToolFrame::missingFileHint(pm, context.projectId, path));

    // The extension check above guarantees a dot, so the cut cannot miss: "docs/cv.html" with docx
    // gives "docs/cv.docx". The result goes through workspaceFileURL() like the input.
    const QString outputPath = path.left(path.lastIndexOf(u'.')) + u'.' + format;
    const WorkspaceResult<QString> output = pm->workspaceFileURL(context.projectId, outputPath);
    if (!output) co_return ToolFrame::fail(call, output.errorDescription());

    if (format == u"pdf") {
        // The PDF is rendered from an address served locally, not from the file path, so a preview
        // server that is not available ends the conversion here.
        const std::optional<QUrl> preview = co_await pm->previewURL(context.projectId, path);
        if (!preview) {
            co_return ToolFrame::fail(
                call, QStringLiteral("Serveur local indisponible pour le rendu PDF."));
        }
        const std::optional<QByteArray> pdf = co_await WebCheck::pdf(*preview, pdfLoadSeconds);
        // An empty result is treated like a missing one, before the write, so it does not replace
        // a PDF made earlier.
        if (!pdf || pdf->isEmpty()) {
            co_return ToolFrame::fail(
                call, QStringLiteral(
                          "Rendu PDF impossible : la page charge-t-elle sans erreur (check) ?"));
        }
        if (const std::optional<QString> error = writeBytes(*output, *pdf))
            co_return ToolFrame::fail(call, *error);
    } else {
        // Only Word uses these fields; for the other formats convertWithPandoc() returns before
        // looking at them.
        PictureSources pictures;
        pictures.pm = pm;
        pictures.projectId = context.projectId;
        const qsizetype slash = path.lastIndexOf(u'/');
        // "docs/cv.html" gives "docs"; a page at the root of the workspace has no slash and gives
        // an empty folder.
        pictures.pageFolder = slash < 0 ? QString() : path.left(slash);
        const std::optional<QString> failure =
            co_await convertWithPandoc(*input, *output, format, pictures);
        // Tests for a value and not for a text, since an empty one also stands for a failed
        // conversion.
        if (failure) {
            co_return ToolFrame::fail(call, QStringLiteral("Conversion ") + format +
                                                QStringLiteral(" echouee : ") +
                                                failure->left(conversionOutputKept));
        }
    }

    // Read back from the disk once the file is in place, so it holds for both routes; the number
    // is in bytes.
    const qint64 size = QFileInfo(*output).size();
    co_return ToolFrame::ok(
        call, QStringLiteral("Document cree : ") + outputPath + QStringLiteral(" (") +
                  QString::number(size) +
                  QStringLiteral(" octets). Il est dans le panneau Workspace. Dis-le a "
                                 "l'utilisateur, et propose de l'ouvrir "
                                 "({\"tool\":\"open\",\"path\":\"") +
                  outputPath + QStringLiteral("\"})."));
}

// Writes the starter sheet to the given path, or to style.css when the path is missing or empty.
// Unlike document(), it goes through writeFile(), passing on the context's deferred syncs.
QCoro::Task<ToolResult> base(ToolCall call, ToolContext context) {
    const QString path =
        call.path && !call.path->isEmpty() ? *call.path : QStringLiteral("style.css");
    const WorkspaceResult<> written =
        context.pm->writeFile(context.projectId, path, baseStyleSheet(), context.deferredSyncs);
    if (!written) co_return ToolFrame::fail(call, written.errorDescription());
    // The sheet has no final line break, so the number of pieces is exactly its number of lines.
    co_return ToolFrame::ok(call, QStringLiteral("Feuille de base ecrite : ") + path +
                                      QStringLiteral(" (") +
                                      QString::number(baseStyleSheet().split(u'\n').size()) +
                                      QStringLiteral(" lignes). Ajoute tes styles a la suite, ne "
                                                     "la reecris pas."));
}

} // namespace PageCheckTools
