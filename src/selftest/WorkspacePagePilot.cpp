// The page pilot on a real form page, the answers to missing media files, the base style
// sheet and the quality audit of a poor page.
#include "backends/web/WebPilot.h"
#include "selftest/SelfTestGroups.h"
#include "selftest/WorkspaceChecks.h"
#include "selftest/WorkspaceFixture.h"
#include "store/ProjectManager.h"

using SelfTest::expect;

namespace {

// Pressing the button writes "Bonjour ", the name and the country in brackets into the empty
// paragraph, so "Bonjour Alice (Suisse)" read back proves that both fields and the click took
// effect. The options carry no value attribute, so the select's value is the option's text. France
// is the default: finding Suisse means a choice was really made.
const QString formPage = QStringLiteral(
    "<!DOCTYPE html>\n<html lang=\"fr\"><head><meta charset=\"utf-8\"><title>Pilote</title>"
    "</head>\n<body>\n<h1>Inscription</h1>\n"
    "<label for=\"nom\">Nom</label> <input id=\"nom\" type=\"text\">\n"
    "<label for=\"pays\">Pays</label> <select id=\"pays\"><option>France</option>"
    "<option>Suisse</option></select>\n"
    "<button onclick=\"document.getElementById('resultat').textContent='Bonjour '+"
    "document.getElementById('nom').value+' ('+document.getElementById('pays').value+')'\">"
    "Valider</button>\n<p id=\"resultat\"></p>\n</body></html>\n");

// No viewport, no media query, a pale small text and a block wider than a phone.
const QString poorPage = QStringLiteral(
    "<html><head><title>Moche</title><style>body { font-family: Times; background: #ffffff; }\n"
    ".info { color: #e8e8e8; font-size: 9px; }\n.large { width: 1400px; }</style></head>\n"
    "<body><div class=\"large\">\n<p class=\"info\">Texte presque invisible et minuscule.</p>\n"
    "<p class=\"info\">Deuxieme ligne tout aussi illisible ici.</p>\n"
    "<p class=\"info\">Troisieme ligne pour depasser le seuil.</p>\n"
    "</div>\n<a href=\"#\">Un lien laisse par defaut</a></body></html>\n");

const QString typedName = QStringLiteral("Alice");

ToolCall pageToolCall(const QString& tool, const std::optional<QString>& path = std::nullopt) {
    ToolCall call;
    call.tool = tool;
    call.path = path;
    return call;
}

// The element is addressed by its visible text in name, and content holds what to type or choose.
// A click leaves content unset.
ToolCall named(const QString& tool, const QString& name,
               const std::optional<QString>& content = std::nullopt) {
    ToolCall call = pageToolCall(tool);
    call.name = name;
    call.content = content;
    return call;
}

ToolCall writing(const QString& path, const QString& content) {
    ToolCall call = pageToolCall(QStringLiteral("write"), path);
    call.content = content;
    return call;
}

} // namespace

// Reads the audit line by line because both words must meet in a single finding: "illisible" in
// one line and "texte" in another prove nothing. Lines about a resource or the viewport are
// dropped first, so even a "12.5" in them does not count.
bool WorkspaceChecks::smallTextFlagged(const QString& auditOutput) {
    // The viewport warning and an unreadable resource say "illisible" too: only the finding on
    // the size of text counts.
    for (const QString& line : auditOutput.split(u'\n')) {
        const QString lower = line.toLower();
        if (lower.contains(QLatin1String("ressource")) || lower.contains(QLatin1String("viewport")))
            continue;
        if (line.contains(QLatin1String("12.5")) ||
            (lower.contains(QLatin1String("illisible")) && lower.contains(QLatin1String("texte"))))
            return true;
    }
    return false;
}

// The steps share one pilot and one page, so their order matters: write the form, open it, fill
// both fields, click, then read the result. The files live in three folders, pilote, medias and
// qualite, and the last must survive until the audit has been awaited.
QCoro::Task<> WorkspaceChecks::pagePilotAudit(WorkspaceFixture& fx) {
    ProjectManager& pm = fx.pm();
    const QString temp = fx.projectId();
    WebPilot& pilot = WebPilot::shared();
    // The first check needs a pilot without a page, whatever ran before.
    pilot.reset();

    // The audit of the poor page runs beside the pilot's steps: it mostly waits out the page's
    // settle time, which the pilot's own pauses would otherwise follow. Its lines come last.
    co_await fx.call(writing(QStringLiteral("qualite/moche.html"), poorPage));
    // The task is kept instead of awaited: a QCoro task starts at once and goes on while the steps
    // below are suspended. The page has to be written before this call, and the result is
    // collected near the end.
    QCoro::Task<ToolResult> auditing =
        fx.call(pageToolCall(QStringLiteral("check"), QStringLiteral("qualite/moche.html")));

    co_await fx.call(writing(QStringLiteral("pilote/form.html"), formPage));
    const ToolResult noPage =
        co_await fx.call(named(QStringLiteral("cliquer"), QStringLiteral("Valider")));
    expect(noPage.isError && noPage.output.contains(QStringLiteral("naviguer")),
           QStringLiteral("cliquer sans page ouverte explique quoi faire"), noPage.output);

    const ToolResult opened = co_await fx.call(
        pageToolCall(QStringLiteral("naviguer"), QStringLiteral("pilote/form.html")));
    expect(!opened.isError && opened.output.contains(QStringLiteral("bouton « Valider »")) &&
               opened.output.contains(QStringLiteral("champ")),
           QStringLiteral("naviguer liste les elements interactifs"), opened.output);
    expect(opened.screenshot && !opened.screenshot->isEmpty(),
           QStringLiteral("naviguer fournit une capture"));

    const ToolResult name =
        co_await fx.call(named(QStringLiteral("remplir"), QStringLiteral("Nom"), typedName));
    expect(!name.isError && name.output.contains(typedName),
           QStringLiteral("le champ est rempli par libelle"), name.output);
    // Taken before the menu is touched and used just in the failure message, where it shows which
    // elements the pilot saw if "Pays" could not be set.
    const QString inventory = co_await pilot.elements();
    const ToolResult country = co_await fx.call(
        named(QStringLiteral("remplir"), QStringLiteral("Pays"), QStringLiteral("Suisse")));
    expect(!country.isError, QStringLiteral("un menu deroulant se choisit par texte"),
           country.output + QStringLiteral(" || INVENTAIRE: ") + inventory);
    // The page's handler reads the fields at the moment of the click, so both must be filled by
    // now.
    const ToolResult clicked =
        co_await fx.call(named(QStringLiteral("cliquer"), QStringLiteral("Valider")));
    expect(!clicked.isError, QStringLiteral("le bouton se clique par son texte"), clicked.output);
    const ToolResult page = co_await fx.call(pageToolCall(QStringLiteral("lirepage")));
    expect(!page.isError && page.output.contains(QStringLiteral("Bonjour ") + typedName +
                                                 QStringLiteral(" (Suisse)")),
           QStringLiteral("le clic a bien declenche le script de la page"), page.output);
    // The form is still open here, so the error has to come from the search for the text and not
    // from the lack of a page.
    const ToolResult missing =
        co_await fx.call(named(QStringLiteral("cliquer"), QStringLiteral("Bouton Inexistant Xyz")));
    expect(missing.isError && missing.output.contains(QStringLiteral("Aucun element")),
           QStringLiteral("un texte introuvable est signale avec la marche a suivre"),
           missing.output);

    pilot.reset();
    (void)pm.deleteEntry(temp, QStringLiteral("pilote"));
    co_await fx.call(writing(QStringLiteral("medias/clip-final-v2.txt"), QStringLiteral("x")));
    // The name holds an ellipsis character, as when a long name was copied in shortened form. The
    // reply must offer the real neighbour, clip-final-v2.txt, and mention truncation.
    const ToolResult shortened = co_await fx.call(
        pageToolCall(QStringLiteral("read"), QStringLiteral("medias/clip-fin\u2026v9.txt")));
    expect(shortened.isError && shortened.output.contains(QStringLiteral("introuvable")) &&
               shortened.output.contains(QStringLiteral("clip-final-v2.txt")) &&
               shortened.output.contains(QStringLiteral("troncature")),
           QStringLiteral("un fichier absent propose les fichiers reels du dossier"),
           shortened.output);
    // The medias folder still exists at this point, so the tool has to tell an absent file from
    // one it cannot decode.
    const ToolResult timeline = co_await fx.call(
        pageToolCall(QStringLiteral("chronologie"), QStringLiteral("medias/absente.mp4")));
    expect(timeline.isError && timeline.output.contains(QStringLiteral("introuvable")),
           QStringLiteral("chronologie distingue « introuvable » d'« illisible »"),
           timeline.output);

    (void)pm.deleteEntry(temp, QStringLiteral("medias"));
    // The sheet lands beside the page under audit, but that page has its styles inline and links
    // no sheet, so the findings do not depend on it.
    const ToolResult base =
        co_await fx.call(pageToolCall(QStringLiteral("base"), QStringLiteral("qualite/style.css")));
    expect(!base.isError, QStringLiteral("la feuille de base s'ecrit"), base.output);
    const auto sheet = pm.peekFile(temp, QStringLiteral("qualite/style.css"));
    // A failed read becomes an empty text, so the next check fails instead of dereferencing
    // nothing.
    const QString sheetText = sheet ? *sheet : QString();
    expect(sheetText.contains(QStringLiteral("prefers-color-scheme")) &&
               sheetText.contains(QStringLiteral("focus-visible")),
           QStringLiteral("la base couvre mode sombre et accessibilite"));

    const ToolResult audit = co_await auditing;
    const QString lower = audit.output.toLower();
    expect(audit.isError, QStringLiteral("une page de mauvaise qualite echoue a l'audit"),
           audit.output);
    expect(audit.output.contains(QStringLiteral("viewport")),
           QStringLiteral("l'absence de viewport est signalee"), audit.output);
    // The pale text is #e8e8e8 on #ffffff, about 1.2:1 by the WCAG formula, where normal text
    // needs at least 4.5:1.
    expect(lower.contains(QStringLiteral("contraste")),
           QStringLiteral("le contraste insuffisant est mesure"), audit.output);
    expect(smallTextFlagged(audit.output), QStringLiteral("le texte trop petit est signale"),
           audit.output);
    expect(lower.contains(QStringLiteral("media query")),
           QStringLiteral("l'absence de media query est signalee"), audit.output);
    // The page holds a block 1400 px wide, which exceeds a 375 px screen by more than 1000 px.
    expect(audit.output.contains(QStringLiteral("375")),
           QStringLiteral("le debordement sur mobile est mesure"), audit.output);
    // Comes last because the audit works on a page in this folder; it also removes the base sheet
    // written there.
    co_await fx.call(pageToolCall(QStringLiteral("delete"), QStringLiteral("qualite")));
}
