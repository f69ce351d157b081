#include "agent/tools/PageCheckTools.h"

#include "agent/ToolCatalogue.h"
#include "agent/ToolFrame.h"
#include "fixtures/StandinServer.h"
#include "platform/PreviewServer.h"
#include "store/ProjectManager.h"
#include "support/QtPrinters.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"
#include "support/WebEngineReady.h"

#include <QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The closing line of a check that found nothing. Tests use it both ways: it must end a clean
// answer, and it must be missing when only a quality note was raised.
const QString works = QStringLiteral("Aucune erreur JavaScript. La page fonctionne.");

// A clean page: nothing for the error collector, nothing for the quality audit.
const QByteArray cleanPage =
    "<!doctype html><html><head><meta charset=utf-8><title>Propre</title>"
    "<meta name=\"viewport\" content=\"width=device-width\">"
    "<style>body { font-family: sans-serif; color: #111; } @media (max-width: 600px) { body { "
    "margin: 0; } }</style></head><body><p>Bonjour tout le monde</p></body></html>";

// GoogleTest builds a new fixture object for each test, so the project and its workspace are never
// reused between tests, even though the manager behind them is.
class PageCheckToolsTest : public testing::Test {
protected:
    void SetUp() override {
        pm = &ProjectManager::shared();
        projectId = pm->createProject(QStringLiteral("Pages"), QString())->id;
        workspace = QDir(pm->workspaceURL(projectId));
        // Creating "." makes the workspace folder itself, so tests can link or save into it
        // directly. A failure here is fatal, and the test body is then not run.
        ASSERT_TRUE(workspace.mkpath(QStringLiteral(".")));
    }
    // Runs even when a test stopped at a failed ASSERT. Without it a preview server would stay up
    // for later tests, and a switch left on would keep later `open` tests from recording anything.
    void TearDown() override {
        PreviewServer::shared().stopAll();
        suppressExternalOpen = false;
    }

    // The path is relative to the workspace. Callers name files in folders such as site/ without
    // creating them first and rely on `writeFile` for that.
    void file(const QString& path, const QByteArray& content) {
        writeFile(workspace.filePath(path), content);
    }
    // Takes the same road as a call received as JSON: parse, then execute. Consent is left at its
    // default in the context, so a tool that needs the user's agreement refuses here; a test that
    // wants it granted has to build its own context.
    ToolResult run(const QJsonObject& arguments) {
        const std::optional<ToolCall> call = ToolCall::fromJson(arguments);
        EXPECT_TRUE(call.has_value());
        ToolContext context;
        context.pm = pm;
        context.projectId = projectId;
        // `waitFor` turns an event loop until the coroutine ends, so `context` outlives the
        // execution. If parsing failed, the empty call keeps the test going to a reported failure
        // instead of reading an empty optional.
        return QCoro::waitFor(executeTool(call.value_or(ToolCall{}), context));
    }

    ProjectManager* pm = nullptr;
    QString projectId;
    QDir workspace;
};

// The workspace is empty, so the name in the message can only come from the tool's default path.
TEST_F(PageCheckToolsTest, CheckWithoutPathLooksForIndex) {
    const ToolResult result = run({{"tool", "check"}});
    EXPECT_TRUE(result.isError);
    EXPECT_EQ(result.output, "Fichier introuvable: index.html");
}

TEST_F(PageCheckToolsTest, CheckOfACleanPageSaysItWorks) {
    file("index.html", cleanPage);
    const ToolResult result = run({{"tool", "check"}});
    EXPECT_FALSE(result.isError) << result.output.toStdString();
    const QStringList lines = result.output.split('\n');
    // The port and the part of the path before the file name are known only at run time, so the
    // line is checked at its two ends.
    EXPECT_TRUE(lines.value(0).startsWith("URL testee : http://localhost:"));
    EXPECT_TRUE(lines.value(0).endsWith("/index.html"));
    EXPECT_EQ(lines.value(1), "Titre : Propre");
    EXPECT_EQ(lines.value(2), "Canvas rendus : 0");
    EXPECT_EQ(lines.last(), works);
    ASSERT_TRUE(result.screenshot.has_value());
    // The screenshot travels as base64 text; decoded, it must begin with the PNG signature. The
    // hex escape stops at \x89 because P is not a hex digit.
    EXPECT_TRUE(QByteArray::fromBase64(result.screenshot->toLatin1()).startsWith("\x89PNG"));
}

// A bare name such as 'three' cannot be resolved without an import map, so the browser drops the
// whole module and the misspelt `contenur` further down never runs. The missing import therefore
// has to be the first problem listed.
TEST_F(PageCheckToolsTest, CheckPointsAtTheFaultyLineAndTheImportMap) {
    QByteArray script = "import * as THREE from 'three';\n";
    for (int line = 2; line < 12; ++line)
        script += "// ligne " + QByteArray::number(line) + "\n";
    script += "const conteneur = 1; const total = contenur + 1;\n";
    file("site/app.js", script);
    // The page is copied first because `replace` edits the array in place and `cleanPage` is a
    // shared constant.
    file("site/index.html",
         QByteArray(cleanPage).replace("</body>",
                                       "<script type=\"module\" src=\"app.js\"></script></body>"));
    const ToolResult result = run({{"tool", "check"}, {"path", "site/index.html"}});
    EXPECT_TRUE(result.isError);
    // Takes everything after the heading. With no heading the section is empty, so the comparison
    // below fails and prints the whole answer.
    const QString section = result.output.section("PROBLEMES A CORRIGER :\n", 1);
    const QStringList problems = section.split('\n');
    EXPECT_EQ(
        problems.value(0),
        "- L'import « three » n'est declare nulle part dans l'import map. Ajoute-le, sinon le "
        "module entier est abandonne.")
        << result.output.toStdString();
}

// Here the script is a classic one without imports, so it does run and throws at the undefined
// name. The answer must turn the browser's address and line number back into a workspace path and
// quote the source line.
TEST_F(PageCheckToolsTest, CheckQuotesTheLineOfAScriptError) {
    QByteArray script;
    for (int line = 1; line < 12; ++line)
        script += "// ligne " + QByteArray::number(line) + "\n";
    script += "const conteneur = 1; const total = contenur + 1;\n";
    file("site/app.js", script);
    file("site/index.html",
         QByteArray(cleanPage).replace("</body>", "<script src=\"app.js\"></script></body>"));
    const ToolResult result = run({{"tool", "check"}, {"path", "site/index.html"}});
    EXPECT_TRUE(result.isError);
    // The expected script address is made from the answer's own first line, because the port
    // changes from run to run: the text after "URL testee : " up to the line break, with
    // index.html replaced by app.js.
    EXPECT_TRUE(result.output.contains(
        "contenur is not defined (" +
        result.output.section("URL testee : ", 1)
            .section('\n', 0, 0)
            .replace("index.html", "app.js") +
        ":12)\n    ligne 12 de site/app.js : const conteneur = 1; const total = contenur + 1;"))
        << result.output.toStdString();
    // `contenur` is `conteneur` with one letter missing, close enough for the hint to propose it.
    EXPECT_TRUE(result.output.contains("\n    un identifiant tres proche existe dans le fichier : "
                                       "`conteneur`"))
        << result.output.toStdString();
}

TEST_F(PageCheckToolsTest, CheckListsQualityNotesAndWarnings) {
    // The `body` rule matches the page and `.card` matches nothing, so the warning must name
    // `.card` alone. The page also lacks a viewport tag and a title, one quality note for each.
    file("style.css", "body { font-family: sans-serif; }\n.card { color: red; }\n");
    file("index.html", "<!doctype html><html><head><link rel=stylesheet href=style.css>"
                       "</head><body><div id=main><p>Texte</p></div></body></html>");
    const ToolResult result = run({{"tool", "check"}, {"path", "index.html"}});
    EXPECT_TRUE(result.isError); // a quality note alone makes it an error
    EXPECT_TRUE(result.output.contains(
        "\n\nAVERTISSEMENTS :\n- Regles CSS qui ne s'appliquent a aucun element : .card. Le HTML "
        "et la feuille de style ne se correspondent pas (un `.classe` en CSS face a un `id=` dans "
        "le HTML, par exemple) : la page s'affiche, mais sans la mise en page prevue."));
    EXPECT_TRUE(result.output.contains(
        "\n\nQUALITE — a corriger avant de dire que c'est fini :\n- Aucune balise <meta "
        "name=\"viewport\"> : la page sera illisible sur mobile.\n- La page n'a pas de <title>."));
    // No script failed, so the error status must not bring the problems heading with it; nor may
    // the answer say that the page works.
    EXPECT_FALSE(result.output.contains("PROBLEMES A CORRIGER"));
    EXPECT_FALSE(result.output.contains(works));
}

// A full http address given as the path is loaded as it stands, with no workspace file behind it.
TEST_F(PageCheckToolsTest, CheckOfAWebAddress) {
    StandinServer server;
    ASSERT_TRUE(server.listen());
    server.route("GET", "/ok.html", StandinResponse::text(200, cleanPage, "text/html"));
    server.route(
        "GET", "/ko.html",
        StandinResponse::text(200, "<script>throw new Error('casse')</script>", "text/html"));
    const QString ok = server.baseUrl().toString() + "ok.html";
    const ToolResult clean = run({{"tool", "check"}, {"path", ok}});
    EXPECT_FALSE(clean.isError);
    EXPECT_EQ(clean.output, "URL testee : " + ok + "\nTitre : Propre\nCanvas rendus : 0\n" + works);

    const QString ko = server.baseUrl().toString() + "ko.html";
    const ToolResult broken = run({{"tool", "check"}, {"path", ko}});
    EXPECT_TRUE(broken.isError);
    // This page has neither a title nor a viewport tag, yet the expected answer holds no "Titre"
    // line and no quality section: only the script error is reported.
    EXPECT_EQ(broken.output,
              "URL testee : " + ko +
                  "\nCanvas rendus : 0\n\nPROBLEMES A CORRIGER :\n- Erreur JavaScript "
                  ": Uncaught Error: casse (" +
                  ko + ":1)");
}

// The preview's secret is in the addresses of its own server alone. The pages still reach what
// they name from the root of the site; the page checker, going on to another server of the
// machine (another user's, say, on another port), takes nothing of the secret there.
TEST_F(PageCheckToolsTest, ThePreviewSecretStaysWithItsOwnServer) {
    // The script changes the title from "Propre" to "Charge". Finding "Charge" in the answer
    // proves that /site/app.js, named from the root of the site, was both found and run.
    file("site/app.js", "document.title = 'Charge';\n");
    // The sheet names its picture from the root too, so a request that starts inside a style sheet
    // is covered as well as those made by the page.
    file("site/style.css", "body { background: url(/site/fond.png); font-family: sans-serif; }\n");
    QImage fond(4, 4, QImage::Format_RGB32);
    fond.fill(Qt::white);
    ASSERT_TRUE(fond.save(workspace.filePath("site/fond.png")));
    file("site/index.html",
         QByteArray(cleanPage)
             .replace("<title>Propre</title>",
                      "<title>Propre</title><link rel=stylesheet href=\"/site/style.css\">")
             .replace("</body>", "<script src=\"/site/app.js\"></script></body>"));
    const ToolResult served = run({{"tool", "check"}, {"path", "site/index.html"}});
    EXPECT_FALSE(served.isError) << served.output.toStdString();
    EXPECT_TRUE(served.output.contains("\nTitre : Charge\n")) << served.output.toStdString();
    const QUrl preview(served.output.section("URL testee : ", 1).section('\n', 0, 0));
    // The path has the form /secret/site/index.html. Split at the slashes, field 0 is the empty
    // text before the first one and field 1 is the secret.
    const QString secret = preview.path().section('/', 1, 1);
    // If the address had no secret, field 1 would be "site", four characters long, and the
    // searches below would look for the wrong text. The length check stops the test before that.
    ASSERT_GE(secret.size(), 32) << preview.toString().toStdString();

    StandinServer other;
    ASSERT_TRUE(other.listen());
    other.route("GET", "/", StandinResponse::text(200, cleanPage, "text/html"));
    // Uses the name localhost, as the preview does, so that the two servers differ by port alone.
    // Browsers do not separate cookies by port, so a cookie set for the preview would be sent here
    // as well.
    const QString address = QStringLiteral("http://localhost:%1/").arg(other.baseUrl().port());
    run({{"tool", "check"}, {"path", address}});
    // With no request recorded the loop would check nothing and still pass.
    ASSERT_FALSE(other.requests().isEmpty());
    for (const StandinRequest& request : other.requests()) {
        EXPECT_FALSE(request.target.contains(secret.toUtf8()));
        for (const auto& [name, value] : request.headers)
            EXPECT_FALSE(value.contains(secret.toUtf8())) << name.toStdString();
    }
}

// One address or path that the tools must turn down. `name` becomes the test's suffix, so it has
// to be unique and made of letters, digits or underscores; `PrintTo` makes a failure show it
// instead of raw bytes.
struct RefusedTargetCase {
    const char* name;
    QString target;
    friend void PrintTo(const RefusedTargetCase& c, std::ostream* os) { *os << c.name; }
};

// The parameter comes from `WithParamInterface` and not from `TestWithParam`, since the latter
// would bring in a second `testing::Test` base beside the one in the fixture.
class PageCheckRefusedTarget : public PageCheckToolsTest,
                               public testing::WithParamInterface<RefusedTargetCase> {};

TEST_P(PageCheckRefusedTarget, IsNeverLoaded) {
    // A valid index.html is present, so a tool that fell back on its default page instead of
    // refusing would succeed and be caught.
    file("index.html", cleanPage);
    for (const char* tool : {"check", "document"}) {
        const ToolResult result = run({{"tool", tool}, {"path", GetParam().target}});
        EXPECT_TRUE(result.isError) << tool;
        // These two texts open a finished check and a finished conversion. Their absence shows
        // that the error is a refusal and not a fault met after loading the target.
        EXPECT_FALSE(result.output.contains("URL testee")) << result.output.toStdString();
        EXPECT_FALSE(result.output.contains("Document cree")) << result.output.toStdString();
    }
}

// Apart from the first, the targets end in .html, so a tool that looked only at the extension
// would accept them.
INSTANTIATE_TEST_SUITE_P(
    Targets, PageCheckRefusedTarget,
    testing::Values(RefusedTargetCase{"File", "file:///etc/passwd"},
                    RefusedTargetCase{"FileHtml", "file:///etc/index.html"},
                    RefusedTargetCase{"Javascript", "javascript:alert(1)//.html"},
                    RefusedTargetCase{"Data", "data:text/html,<b>x</b>.html"},
                    RefusedTargetCase{"OutsideWorkspace", "../../../../etc/passwd.html"},
                    RefusedTargetCase{"HttpWithoutHost", "http:///index.html"}),
    [](const testing::TestParamInfo<RefusedTargetCase>& info) {
        return std::string(info.param.name);
    });

// The format is given in capitals and the file still gets the lower-case extension, beside the
// page and under the same base name.
TEST_F(PageCheckToolsTest, DocumentToPdf) {
    file("rapport.html", cleanPage);
    const ToolResult result = run({{"tool", "document"}, {"path", "rapport.html"}, {"to", "PDF"}});
    ASSERT_FALSE(result.isError) << result.output.toStdString();
    const QFileInfo pdf(workspace.filePath("rapport.pdf"));
    ASSERT_TRUE(pdf.exists());
    EXPECT_TRUE(contentOf(pdf.filePath()).startsWith("%PDF"));
    // The size is read back from the disk, so the answer must state the real length of the
    // finished file.
    EXPECT_EQ(result.output, "Document cree : rapport.pdf (" + QString::number(pdf.size()) +
                                 " octets). Il est dans le panneau Workspace. Dis-le a "
                                 "l'utilisateur, et propose de l'ouvrir "
                                 "({\"tool\":\"open\",\"path\":\"rapport.pdf\"}).");
}

// `format` is passed on as the model would write it, capitals included, and also gives the
// expected extension once lowered.
struct PandocCase {
    const char* name;
    QString format;
    QByteArray start; // what the produced file begins with
    friend void PrintTo(const PandocCase& c, std::ostream* os) { *os << c.name; }
};

class PageCheckPandoc : public PageCheckToolsTest,
                        public testing::WithParamInterface<PandocCase> {};

TEST_P(PageCheckPandoc, ConvertsBesideThePage) {
    // The name has two dots: only the last part may be replaced, so a/b.page.html becomes
    // a/b.page.docx and not a/b.docx. The picture points at a system file to show that the
    // converter does not pull it in.
    file("a/b.page.html", "<html><body><h1>Rapport</h1><p>Contenu du rapport</p>"
                          "<img src=\"/etc/passwd\"></body></html>");
    const ToolResult result =
        run({{"tool", "document"}, {"path", "a/b.page.html"}, {"to", GetParam().format}});
    ASSERT_FALSE(result.isError) << result.output.toStdString();
    const QString output = "a/b.page." + GetParam().format.toLower();
    EXPECT_TRUE(result.output.startsWith("Document cree : " + output + " ("));
    const QByteArray produced = contentOf(workspace.filePath(output));
    EXPECT_TRUE(produced.startsWith(GetParam().start)) << produced.left(40).toStdString();
    EXPECT_FALSE(produced.contains("root:x:0:0")); // nothing outside the page was read
}

// Three pictures are named: one in the workspace, one by its absolute path outside, and one
// through a link that sits in the workspace but leads outside. Only the first may be embedded, so
// checking where the name sits is not enough; the link has to be followed.
TEST_F(PageCheckToolsTest, WordKeepsTheWorkspaceImagesOnly) {
    QImage logo(40, 40, QImage::Format_RGB32);
    logo.fill(Qt::red);
    // `QImage::save` does not create missing folders, so this has to come first.
    ASSERT_TRUE(workspace.mkpath("doc"));
    ASSERT_TRUE(logo.save(workspace.filePath("doc/logo.png")));
    QTemporaryDir outside;
    ASSERT_TRUE(logo.save(outside.filePath("secret.png")));
    // The first argument is the existing file, the second the link to create. The target is a real
    // picture, so a converter that followed the link would embed it.
    ASSERT_TRUE(QFile::link(outside.filePath("secret.png"), workspace.filePath("doc/lien.png")));
    file("doc/page.html", "<p>Logo</p><img src=\"logo.png\" alt=\"logo\">"
                          "<img src=\"" +
                              outside.filePath("secret.png").toUtf8() +
                              "\" alt=\"a\">"
                              "<img src=\"lien.png\" alt=\"b\">");
    const ToolResult result =
        run({{"tool", "document"}, {"path", "doc/page.html"}, {"to", "docx"}});
    ASSERT_FALSE(result.isError) << result.output.toStdString();
    // A Word file is a zip archive; each embedded picture is one member under word/media/.
    const QByteArray docx = contentOf(workspace.filePath("doc/page.docx"));
    // A zip archive writes each member's name uncompressed twice, before its data and again in the
    // central directory. One picture thus counts 2, and each further member would add two.
    EXPECT_EQ(docx.count("word/media/"), 2) << "one picture, named in the archive's two listings";
}

// The names must be decoded before they are judged. Checked raw, an encoded path has no slash and
// looks like a plain file name in the page's folder.
TEST_F(PageCheckToolsTest, WordDecodesAPictureNameBeforeItIsChecked) {
    QImage logo(40, 40, QImage::Format_RGB32);
    logo.fill(Qt::blue);
    ASSERT_TRUE(workspace.mkpath("doc"));
    ASSERT_TRUE(logo.save(workspace.filePath("doc/logo.png")));
    const QString secret = QDir::homePath() + "/secret.png";
    ASSERT_TRUE(logo.save(secret));
    // The picture's place in the home folder, its slashes encoded (pandoc decodes them when it
    // reads): as an absolute path, and as a climb out of the page's folder.
    QByteArray absolute = secret.toUtf8();
    absolute.replace("/", "%2F");
    QByteArray climb = QDir(workspace.filePath("doc")).relativeFilePath(secret).toUtf8();
    // Makes sure the path really climbs; otherwise the second picture would not test what it is
    // there for.
    ASSERT_TRUE(climb.startsWith("../"));
    // For example ../../secret.png becomes ..%2F..%2Fsecret.png.
    climb.replace("/", "%2F");
    // %67 is the letter g, so the last name decodes to logo.png. It must be kept, which shows that
    // encoded names are resolved and not simply thrown out.
    file("doc/page.html", "<img src=\"" + absolute + "\" alt=\"a\"><img src=\"" + climb +
                              "\" alt=\"b\"><img src=\"lo%67o.png\" alt=\"logo\">");
    const ToolResult result =
        run({{"tool", "document"}, {"path", "doc/page.html"}, {"to", "docx"}});
    ASSERT_FALSE(result.isError) << result.output.toStdString();
    const QByteArray docx = contentOf(workspace.filePath("doc/page.docx"));
    // Only the workspace's picture, its name decoded, is in the document.
    EXPECT_EQ(docx.count("word/media/"), 2) << "one picture, named in the archive's two listings";
}

// The expected beginnings are the zip signature for Word, the opening group for RTF, and the
// page's own heading for plain text.
INSTANTIATE_TEST_SUITE_P(Formats, PageCheckPandoc,
                         testing::Values(PandocCase{"Word", "docx", "PK"},
                                         PandocCase{"Rtf", "RTF", "{\\rtf"},
                                         PandocCase{"Text", "txt", "Rapport"}),
                         [](const testing::TestParamInfo<PandocCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(PageCheckToolsTest, DocumentRefusals) {
    // Both files exist, so the refusals below come from the format or the file type and not from a
    // missing file.
    file("notes.md", "# Notes");
    file("page.html", "<p>x</p>");
    EXPECT_EQ(run({{"tool", "document"}}).output,
              "Parametre 'path' manquant : la page HTML a convertir.");
    EXPECT_EQ(run({{"tool", "document"}, {"path", "page.html"}, {"to", "odt"}}).output,
              "Format inconnu : odt. Choisis pdf, docx, rtf ou txt.");
    EXPECT_EQ(run({{"tool", "document"}, {"path", "notes.md"}}).output,
              "`document` convertit une page HTML. Ecris d'abord ton contenu en HTML (mise en page "
              "comprise), puis convertis-le.");
    const ToolResult missing = run({{"tool", "document"}, {"path", "absente.html"}});
    EXPECT_TRUE(missing.isError);
    // Only the beginning is compared, as the message goes on after the name.
    EXPECT_TRUE(missing.output.startsWith("Fichier introuvable : absente.html."));
}

TEST_F(PageCheckToolsTest, DocumentOfALinkToNowhereMakesNothing) {
    // The link is made first, then its target is written and removed. What remains is a directory
    // entry whose name looks like a page but which cannot be read.
    ASSERT_TRUE(
        QFile::link(workspace.filePath("nulle-part.html"), workspace.filePath("lien.html")));
    file("nulle-part.html", "<p>x</p>");
    QFile::remove(workspace.filePath("nulle-part.html"));
    const ToolResult result = run({{"tool", "document"}, {"path", "lien.html"}});
    EXPECT_TRUE(result.isError);
    // No format was given; the default is PDF, so this is the file a mistaken success would leave.
    EXPECT_FALSE(QFileInfo::exists(workspace.filePath("lien.pdf")));
}

TEST_F(PageCheckToolsTest, BaseWritesTheSheetEveryTime) {
    const QString expected =
        "Feuille de base ecrite : css/base.css (105 lignes). Ajoute tes styles a la suite, ne la "
        "reecris pas.";
    EXPECT_EQ(run({{"tool", "base"}, {"path", "css/base.css"}}).output, expected);
    // The sheet is replaced by other content between the two calls, so the second must write it
    // anew, not keep the file it finds.
    file("css/base.css", "ancien");
    EXPECT_EQ(run({{"tool", "base"}, {"path", "css/base.css"}}).output, expected);
    const QByteArray sheet = contentOf(workspace.filePath("css/base.css"));
    EXPECT_EQ(sheet, PageCheckTools::baseStyleSheet().toUtf8());
    // 104 line breaks with none at the end make the 105 lines announced in the answer.
    EXPECT_EQ(sheet.count('\n'), 104);
    EXPECT_FALSE(sheet.endsWith('\n'));
    const QList<QByteArray> lines = sheet.split('\n');
    EXPECT_EQ(lines.value(0), "/* Base Korvu — reset, echelle, responsive, mode sombre.");
    EXPECT_EQ(lines.value(28), "*, *::before, *::after { box-sizing: border-box; }");
    EXPECT_EQ(lines.value(44),
              "p  { margin: 0 0 calc(var(--pas) * 2); max-width: var(--lecture); }");
    EXPECT_EQ(lines.value(96),
              "img, svg, video { max-width: 100%; height: auto; display: block; }");
    EXPECT_EQ(lines.value(104), "}");
    // Without a path the sheet goes to style.css. The first 40 characters end just after the line
    // count.
    EXPECT_EQ(run({{"tool", "base"}}).output.left(40), "Feuille de base ecrite : style.css (105 ");
}

// Programs the desktop starts are stand-ins that write down what they were given.
class PageCheckOpenTest : public PageCheckToolsTest {
protected:
    // The base set-up must run first, as it makes the project and workspace. `record` is set
    // before the script text is built, since the script contains its path.
    void SetUp() override {
        PageCheckToolsTest::SetUp();
        ASSERT_TRUE(bin.isValid());
        record = bin.filePath("opened.txt");
        // The script prints each argument on a line of its own, so an argument with spaces stays
        // whole. It appends, so several launches add up in one record.
        const QByteArray recorder =
            "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + record.toUtf8() + "'\n";
        writeFile(bin.filePath("xdg-open"), recorder);
        writeFile(bin.filePath("visionneuse"), recorder);
        // Without the execute permission neither script could be started.
        for (const char* program : {"xdg-open", "visionneuse"})
            QFile::setPermissions(bin.filePath(program),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The folder goes in front, so this `xdg-open` is found before the system's and before
        // those of earlier tests.
        qputenv("PATH", (bin.path() + ":" + qEnvironmentVariable("PATH")).toUtf8());
        const QString applications =
            QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
        // Registers the viewer as an installed application. %u is where the desktop puts the
        // address, so a launch records two lines: --nouvelle, then the address. The entry is
        // rewritten for each test because the path in Exec changes with `bin`.
        writeFile(applications + "/visionneuse.desktop",
                  "[Desktop Entry]\nType=Application\nName=Visionneuse Web\nExec=" +
                      bin.filePath("visionneuse").toUtf8() + " --nouvelle %u\n");
    }

    // The programs run in processes of their own and may write after the tool has answered, so
    // this waits for at least `lines` line breaks. It then returns the whole record, so an extra
    // launch already written shows up in the comparison.
    QStringList opened(int lines) {
        EXPECT_TRUE(TestWait::until([&] { return contentOf(record).count('\n') >= lines; }));
        return QString::fromUtf8(contentOf(record)).split('\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir bin;
    QString record;
};

TEST_F(PageCheckOpenTest, WebAddressInANamedApplication) {
    const QString address = "https://exemple.org/a b?x='1'";
    const ToolResult result =
        run({{"tool", "open"}, {"path", address}, {"name", "Visionneuse Web"}});
    EXPECT_FALSE(result.isError) << result.output.toStdString();
    EXPECT_EQ(result.output,
              "Ouvert a l'ecran de l'utilisateur, dans Visionneuse Web : " + address);
    // The program receives the address with its blank encoded as %20 and its quotes untouched,
    // while the answer repeats it as the model typed it.
    EXPECT_EQ(opened(2), (QStringList{"--nouvelle", "https://exemple.org/a%20b?x='1'"}));
}

// Without its quote the name is Visionneuse, which still finds the entry whose full name is
// "Visionneuse Web". The answer keeps the name as it was given.
TEST_F(PageCheckOpenTest, QuoteInTheNameIsDropped) {
    const ToolResult result =
        run({{"tool", "open"}, {"path", "https://exemple.org/"}, {"name", "Vision'neuse"}});
    EXPECT_FALSE(result.isError) << result.output.toStdString();
    EXPECT_EQ(result.output,
              "Ouvert a l'ecran de l'utilisateur, dans Vision'neuse : https://exemple.org/");
}

// A name that matches no application is an error; the address is not sent to the browser in its
// place.
TEST_F(PageCheckOpenTest, UnknownApplication) {
    const ToolResult result =
        run({{"tool", "open"}, {"path", "https://exemple.org/"}, {"name", "Inconnue"}});
    EXPECT_TRUE(result.isError);
    EXPECT_EQ(result.output, "Impossible d'ouvrir dans Inconnue : aucune application installee "
                             "ne s'appelle Inconnue");
}

TEST_F(PageCheckOpenTest, WebAddressInTheBrowser) {
    const ToolResult result = run({{"tool", "open"}, {"path", "https://exemple.org/"}});
    EXPECT_EQ(result.output,
              "Ouvert a l'ecran de l'utilisateur, dans le navigateur : https://exemple.org/");
    EXPECT_EQ(opened(1), QStringList{"https://exemple.org/"});
}

TEST_F(PageCheckOpenTest, SuppressedWebAddressShowsNothing) {
    suppressExternalOpen = true;
    const ToolResult result =
        run({{"tool", "open"}, {"path", "https://exemple.org/"}, {"name", "Visionneuse Web"}});
    EXPECT_FALSE(result.isError);
    EXPECT_EQ(result.output,
              "Ouvert a l'ecran de l'utilisateur, dans Visionneuse Web : https://exemple.org/");
    EXPECT_FALSE(QFileInfo::exists(record));
}

TEST_F(PageCheckOpenTest, SuppressedOpenShowsNoFileOrPreviewEither) {
    // The switch keeps the whole tool off the screen, not only its web addresses.
    suppressExternalOpen = true;
    file("notes.txt", "x");
    // The import map makes this a module page, which is opened through the preview server and not
    // as a file, so both ways of opening are covered.
    file("jeu/index.html", "<script type=\"importmap\">{}</script>");
    const ToolResult plain = run({{"tool", "open"}, {"path", "notes.txt"}});
    EXPECT_FALSE(plain.isError);
    EXPECT_EQ(plain.output, "Ouvert: notes.txt");
    const ToolResult page = run({{"tool", "open"}, {"path", "jeu/index.html"}});
    EXPECT_FALSE(page.isError);
    EXPECT_TRUE(page.output.startsWith("Ouvert dans le navigateur : http://localhost:"))
        << page.output.toStdString();
    // The stand-ins write at once when started; a later open that does reach them proves the
    // record would have shown the earlier ones.
    suppressExternalOpen = false;
    run({{"tool", "open"}, {"path", "https://exemple.org/"}});
    EXPECT_EQ(opened(1), QStringList{"https://exemple.org/"});
}

// Every program's command line is there for any user of the machine to read: the desktop gets
// a file of ours that leads to the preview, never the address with its secret.
TEST_F(PageCheckOpenTest, ModulePageOpensItsPreviewAddressThroughAPrivateFile) {
    file("jeu/index.html", "<script type=\"importmap\">{}</script>");
    const ToolResult result = run({{"tool", "open"}, {"path", "jeu/index.html"}});
    EXPECT_FALSE(result.isError);
    ASSERT_TRUE(result.output.startsWith("Ouvert dans le navigateur : http://localhost:"));
    EXPECT_TRUE(result.output.endsWith("/jeu/index.html"));
    // Keeps what follows the first " : ", which is the address; its own colons have no blanks
    // around them.
    const QUrl preview(result.output.section(" : ", 1));
    const QByteArray secret = preview.path().section('/', 1, 1).toUtf8();
    ASSERT_GE(secret.size(), 32);

    // The model may also name the address itself, in the browser or in an application.
    run({{"tool", "open"}, {"path", preview.toString()}});
    run({{"tool", "open"}, {"path", preview.toString()}, {"name", "Visionneuse Web"}});
    // Started apart, the programs may write down what they got in either order.
    QStringList given = opened(4);
    EXPECT_TRUE(given.removeOne("--nouvelle"));
    ASSERT_EQ(given.size(), 3);
    for (const QString& argument : std::as_const(given)) {
        EXPECT_FALSE(argument.contains(secret)) << argument.toStdString();
        const QUrl carrier(argument);
        ASSERT_TRUE(carrier.isLocalFile()) << argument.toStdString();
        // Qt reports the owner's rights and also those of the current user. With the latter masked
        // out, only the owner's read and write may remain: nothing for the group or others.
        EXPECT_EQ(QFileInfo(carrier.toLocalFile()).permissions() &
                      ~(QFile::ReadUser | QFile::WriteUser),
                  QFile::ReadOwner | QFile::WriteOwner);
        EXPECT_TRUE(contentOf(carrier.toLocalFile()).contains(preview.toEncoded()));
    }
    // Nor does any other program show it: the preview server and the web worker included.
    for (const QFileInfo& process : QDir("/proc").entryInfoList(QDir::Dirs)) {
        QFile commandLine(process.filePath() + "/cmdline");
        // /proc also holds folders that are not processes, and a process may end during the walk;
        // both are skipped.
        if (!commandLine.open(QIODevice::ReadOnly)) continue;
        EXPECT_FALSE(commandLine.readAll().contains(secret)) << process.fileName().toStdString();
    }
}

TEST_F(PageCheckOpenTest, PlainFileOpensItself) {
    file("notes.txt", "x");
    const ToolResult result = run({{"tool", "open"}, {"path", "notes.txt"}});
    EXPECT_EQ(result.output, "Ouvert: notes.txt");
    // A plain file is handed over as a file address and not through the preview server.
    EXPECT_EQ(opened(1),
              QStringList{QUrl::fromLocalFile(workspace.filePath("notes.txt")).toString()});
}

TEST_F(PageCheckOpenTest, Refusals) {
    EXPECT_EQ(run({{"tool", "open"}}).output, "Parametre 'path' manquant.");
    EXPECT_EQ(run({{"tool", "open"}, {"path", "absent.txt"}}).output,
              "Fichier introuvable: absent.txt");
    // The exact wording is left open here; what matters is that a path climbing out of the
    // workspace is refused.
    EXPECT_TRUE(run({{"tool", "open"}, {"path", "../../secret.txt"}}).isError);
}

TEST_F(PageCheckOpenTest, RunnableFilesAreOpenedOnlyWithConsent) {
    file("notes.txt", "x");
    // Three harmless-looking names, each runnable for another reason: a script's first line in a
    // .txt, the execute permission on a .pdf, and a launcher whose trailing dot hides its
    // extension.
    file("script.txt", "#!/bin/sh\necho pris\n");
    file("programme.pdf", "x");
    QFile::setPermissions(workspace.filePath("programme.pdf"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    file("x.desktop.", "[Desktop Entry]\nType=Application\nExec=sh\n");

    // Asks the rule directly. It needs the project as well as the call because it judges the file
    // itself, not just its name.
    const auto opens = [&](const QString& path) {
        ToolCall call;
        call.tool = "open";
        call.path = path;
        return PageCheckTools::opensRunnableContent(call, pm, projectId);
    };
    EXPECT_FALSE(opens("notes.txt"));
    EXPECT_TRUE(opens("script.txt"));
    EXPECT_TRUE(opens("programme.pdf"));

    for (const QString& path : {"script.txt", "programme.pdf", "x.desktop."}) {
        const ToolResult refused = run({{"tool", "open"}, {"path", path}});
        EXPECT_TRUE(refused.isError) << path.toStdString();
        EXPECT_EQ(refused.output, "Ouverture refusee sans l'accord de l'utilisateur : " + path +
                                      " peut s'executer (programme, script ou lanceur).");
    }
    // None of the three refused files reached a program.
    EXPECT_FALSE(QFileInfo::exists(record));

    // Once the user said yes, it is handed over.
    const std::optional<ToolCall> call =
        ToolCall::fromJson({{"tool", "open"}, {"path", "script.txt"}});
    ToolContext context;
    context.pm = pm;
    context.projectId = projectId;
    // The one difference from `run`: the same call, refused above, now goes through.
    context.consented = true;
    EXPECT_EQ(QCoro::waitFor(executeTool(*call, context)).output, "Ouvert: script.txt");
    EXPECT_EQ(opened(1),
              QStringList{QUrl::fromLocalFile(workspace.filePath("script.txt")).toString()});
}

struct ConsentCase {
    const char* name;
    QString path;
    bool asks;
    friend void PrintTo(const ConsentCase& c, std::ostream* os) { *os << c.name; }
};

// Needs no workspace. None of these files exist, so the answer depends on the text of the path
// alone.
class OpenConsent : public testing::TestWithParam<ConsentCase> {};

TEST_P(OpenConsent, AsksBeforeOpeningWhatCouldRun) {
    ToolCall call;
    call.tool = "open";
    call.path = GetParam().path;
    EXPECT_EQ(call.needsPermission(), GetParam().asks);
}

// Consent is the default: an unknown type or no extension asks, and only familiar document types
// pass. Case and trailing dots or blanks are ignored when the extension is read, so "x.desktop."
// asks while "notes.txt." does not. A web address passes even when it ends in .sh, as it is not a
// workspace file.
INSTANTIATE_TEST_SUITE_P(
    Paths, OpenConsent,
    testing::Values(ConsentCase{"Page", "site/index.html", false},
                    ConsentCase{"Pdf", "rapport.pdf", false},
                    ConsentCase{"WebAddress", "https://exemple.org/run.sh", false},
                    ConsentCase{"ShellScript", "outils/run.sh", true},
                    ConsentCase{"PythonInCapitals", "script.PY", true},
                    ConsentCase{"Launcher", "app.desktop", true},
                    ConsentCase{"AppImage", "Outil.AppImage", true},
                    ConsentCase{"NoType", "bin/outil", true},
                    ConsentCase{"LauncherWithATrailingDot", "x.desktop.", true},
                    ConsentCase{"LauncherWithATrailingBlank", "x.desktop ", true},
                    ConsentCase{"ScriptWithATrailingBlank", "run.sh ", true},
                    ConsentCase{"PythonArchive", "outil.pyz", true},
                    ConsentCase{"UnknownType", "donnees.xyz", true},
                    ConsentCase{"PictureInCapitals", "photo.PNG", false},
                    ConsentCase{"TextWithATrailingDot", "notes.txt.", false}),
    [](const testing::TestParamInfo<ConsentCase>& info) { return std::string(info.param.name); });

// The rendered share of a workspace page: (1 - dominant share) x 100, rounded toward zero.
struct RenderedShareCase {
    const char* name;
    // A fraction from 0 to 1, not a percentage.
    double dominantShare;
    const char* line;
};

void PrintTo(const RenderedShareCase& c, std::ostream* os) {
    *os << c.name;
}

class CheckRenderedShare : public testing::TestWithParam<RenderedShareCase> {};

// Fills in a report by hand and has the answer built from it, so no page is loaded and the share
// can be set exactly.
TEST_P(CheckRenderedShare, GivesTheWholePercentOfNonUniformPixels) {
    WebCheck::Report report;
    report.dominantShare = GetParam().dominantShare;
    const QStringList lines =
        PageCheckTools::checkAnswer(report, QStringLiteral("http://127.0.0.1:1/index.html"),
                                    QStringLiteral("index.html"), {}, nullptr)
            .output.split(u'\n');
    // `at` requires a valid index, so a short answer must stop the test here. A report without a
    // title gives no "Titre" line, which puts the share third.
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.at(2), QString::fromUtf8(GetParam().line));
}

INSTANTIATE_TEST_SUITE_P(
    Shares, CheckRenderedShare,
    testing::Values(
        RenderedShareCase{"NinetyPercentUniform", 0.9,
                          "Image rendue : 10 % de pixels non uniformes"},
        RenderedShareCase{"SeventyPercentUniform", 0.7,
                          "Image rendue : 30 % de pixels non uniformes"},
        RenderedShareCase{"TwentyNinePercentUniform", 0.29,
                          "Image rendue : 71 % de pixels non uniformes"},
        RenderedShareCase{"BelowOnePercentLeft", 0.995,
                          "Image rendue : 0 % de pixels non uniformes"},
        RenderedShareCase{"TruncatedNotRounded", 0.876,
                          "Image rendue : 12 % de pixels non uniformes"},
        RenderedShareCase{"AllUniform", 1.0, "Image rendue : 0 % de pixels non uniformes"},
        RenderedShareCase{"NothingUniform", 0.0, "Image rendue : 100 % de pixels non uniformes"}),
    [](const testing::TestParamInfo<RenderedShareCase>& info) { return info.param.name; });

} // namespace
