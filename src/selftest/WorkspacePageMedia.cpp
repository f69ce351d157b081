// The page check on four small pages side by side; meanwhile the read tool on an image, a PDF and
// a spoken sound made on the spot, judged after the pages; and the kind of a file told by its name.
#include "agent/tools/ReadTools.h"
#include "models/MediaKind.h"
#include "platform/SpeechSynthesizer.h"
#include "selftest/SelfTestGroups.h"
#include "selftest/WorkspaceCall.h"
#include "selftest/WorkspaceChecks.h"
#include "selftest/WorkspaceFixture.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>

namespace {

using WorkspaceCalls::onPath;
using WorkspaceCalls::write;

// Two separate faults: a script file that does not exist, and an inline call to an undefined
// function. That call sits on the fourth line of the page, and its text is what the check must
// quote.
const QString casse = QStringLiteral("<!DOCTYPE html><html><head><title>Casse</title></head>\n"
                                     "<body><h1>Ca a l'air bien</h1>\n"
                                     "<script src=\"./introuvable.js\"></script>\n"
                                     "<script>maFonctionInexistante();</script>\n"
                                     "</body></html>");

// A page meant to give no complaint, with a viewport, a narrow-screen rule and a canvas that
// really gets drawn. The 40 squares change hue and place, the last at hue 351 and position (585,
// 312), so the canvas is neither blank nor of one colour.
const QString bonne = QStringLiteral(
    "<!DOCTYPE html><html><head><title>Page saine</title>"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
    "<style>body { margin: 0; font-family: system-ui; color: #16181c; background: #ffffff; }\n"
    "@media (max-width: 600px) { body { font-size: 16px; } }</style></head>\n"
    "<body><canvas id=\"c\" width=\"600\" height=\"400\" style=\"max-width:100%\"></canvas>\n"
    "<script>const ctx = document.getElementById('c').getContext('2d');\n"
    "for (let i = 0; i < 40; i++) { ctx.fillStyle = 'hsl(' + (i * 9) + ', 70%, 50%)';\n"
    "  ctx.fillRect(i * 15, i * 8, 60, 60); }</script>\n"
    "</body></html>");

// Close to the sound page, but dessiner is defined and never called. No script error occurs; the
// untouched canvas is the only sign that something is wrong.
const QString vide = QStringLiteral(
    "<!DOCTYPE html><html><head><title>Rien</title>"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
    "<style>body { margin: 0; font-family: system-ui; }\n"
    "@media (max-width: 600px) { body { font-size: 16px; } }</style></head>\n"
    "<body><canvas id=\"c\" width=\"600\" height=\"400\"></canvas>\n"
    "<script>const ctx = document.getElementById('c').getContext('2d');\n"
    "function dessiner() { ctx.fillStyle = 'red'; ctx.fillRect(0, 0, 300, 200); }</script>\n"
    "</body></html>");

// The stylesheet styles a class "panneau" while the page has an id of that name, and "boite"
// appears nowhere in the page. Both selectors therefore match nothing, the first one through a
// mere mix-up of . and #.
const QString desaccordCss = QStringLiteral(".panneau { color: red; }\n#boite { margin: 0; }");
const QString desaccordHtml =
    QStringLiteral("<!DOCTYPE html><html><head><title>Desaccord</title>"
                   "<link rel=\"stylesheet\" href=\"desaccord.css\"></head>"
                   "<body><div id=\"panneau\">texte</div></body></html>");

// The save result is dropped: if no file is written, the read that follows fails and its check
// reports it.
void makePicture(const QString& path) {
    QImage picture(320, 200, QImage::Format_RGB32);
    picture.fill(QColor(48, 176, 199)); // teal
    (void)picture.save(path, "PNG");
}

// One page of 400×300 points with one line of text.
void makePdf(const QString& path) {
    QPdfWriter writer(path);
    // At 72 dots per inch one drawing unit equals one point, so the coordinates below can be given
    // directly in points.
    writer.setResolution(72);
    // Set before painting begins, so that it applies to the first page. With empty margins the
    // painter's origin is the corner of the sheet.
    writer.setPageLayout(QPageLayout(QPageSize(QSizeF(400, 300), QPageSize::Point),
                                     QPageLayout::Portrait, QMarginsF()));
    QPainter painter;
    // If the file cannot be opened for writing, nothing is drawn; the failure then shows up when
    // the PDF is read.
    if (!painter.begin(&writer)) return;
    QFont font = painter.font();
    font.setPointSize(24);
    painter.setFont(font);
    // 150 points above the bottom edge, as from the page's own origin.
    painter.drawText(QPointF(40, 300 - 150), QStringLiteral("Contrat phonetique de Margot"));
    // Ending the painter completes the document, so the file is whole before the read tool opens
    // it.
    painter.end();
}

// Gives nullopt both for absent text and for text that is not proper base64. The abort option
// matters: by default Qt skips illegal characters and would return bytes from a damaged payload.
std::optional<QByteArray> decodedBase64(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    auto decoded =
        QByteArray::fromBase64Encoding(text->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return *decoded;
}

// What the read tool answered on the media made on the spot: an image, a PDF and, when
// espeak-ng speaks, a sound.
struct MediaReads {
    ToolResult picture;
    ToolResult pdf;
    // Empty means that no speech was produced, which is skipped later. A sound that was made but
    // could not be copied is present with isError set, and so counts as a failure.
    std::optional<ToolResult> voice;
};

// Puts each file in the workspace directly on disk, has the read tool open it by its relative
// name, and deletes it afterwards. The answers are only collected here; judgeMedia looks at them
// once the page results are out.
QCoro::Task<MediaReads> readMedia(WorkspaceFixture& fx) {
    const QDir workspace(fx.workspacePath());
    MediaReads reads;
    makePicture(workspace.filePath(QStringLiteral("visuel.png")));
    reads.picture = co_await fx.call(onPath(QStringLiteral("read"), QStringLiteral("visuel.png")));
    makePdf(workspace.filePath(QStringLiteral("doc.pdf")));
    reads.pdf = co_await fx.call(onPath(QStringLiteral("read"), QStringLiteral("doc.pdf")));

    // The spoken file: espeak-ng writes WAV, so the names carry that extension.
    const QString spoken = QDir(QDir::tempPath()).filePath(QStringLiteral("lomik_tts.wav"));
    if (co_await SpeechSynthesizer::speakToWav(QStringLiteral("Bonjour, ceci est un test audio."),
                                               spoken)) {
        // The speech is made in the temporary folder, then copied in, because the read call names
        // its file relative to the workspace.
        const QString copy = workspace.filePath(QStringLiteral("voix.wav"));
        // QFile::copy does not overwrite, so a voix.wav already in the workspace also leads to the
        // failure branch.
        if (QFile::copy(spoken, copy)) {
            reads.voice =
                co_await fx.call(onPath(QStringLiteral("read"), QStringLiteral("voix.wav")));
            (void)co_await fx.call(onPath(QStringLiteral("delete"), QStringLiteral("voix.wav")));
        } else {
            // Said by the check that reads the sound, as a read that failed.
            ToolResult failed;
            failed.tool = QStringLiteral("read");
            failed.isError = true;
            failed.output = QStringLiteral("la copie de ") + spoken + QStringLiteral(" vers ") +
                            copy + QStringLiteral(" a echoue");
            reads.voice = failed;
        }
        // Done in both branches, so the temporary sound goes away even when the copy failed.
        QFile::remove(spoken);
    }

    (void)co_await fx.call(onPath(QStringLiteral("delete"), QStringLiteral("visuel.png")));
    (void)co_await fx.call(onPath(QStringLiteral("delete"), QStringLiteral("doc.pdf")));
    co_return reads;
}

void judgeMedia(const MediaReads& reads) {
    using SelfTest::expect;
    const ToolResult& picture = reads.picture;
    expect(!picture.isError, QStringLiteral("read sur une image reussit"), picture.output);
    expect(picture.screenshot.has_value(), QStringLiteral("l'image est transmise au modele"));
    static const QRegularExpression dimensions(QStringLiteral("[0-9]+\u00d7[0-9]+ px"));
    expect(dimensions.match(picture.output).hasMatch(),
           QStringLiteral("les dimensions reelles sont annoncees"), picture.output);
    // Having a payload is not enough: it is decoded and loaded as an image, so base64 text that
    // holds something else fails. An absent payload was already reported above and is not judged
    // twice.
    if (const auto bytes = decodedBase64(picture.screenshot))
        expect(!QImage::fromData(*bytes).isNull(),
               QStringLiteral("la charge transmise est une image valide"));

    const ToolResult& pdf = reads.pdf;
    expect(!pdf.isError, QStringLiteral("read sur un PDF reussit"), pdf.output);
    expect(pdf.output.contains(QLatin1String("Contrat phonetique")),
           QStringLiteral("le texte du PDF est extrait"), pdf.output);
    expect(pdf.output.contains(QLatin1String("1 page")),
           QStringLiteral("le nombre de pages est annonce"), pdf.output);

    // The durations cover both limits and the middle: 3 gives the minimum of 4 frames, 60 gives
    // the maximum of 16, and 30 gives 15 in between. No video file is needed.
    const QList<int> counts{ReadTools::videoFrameCount(3), ReadTools::videoFrameCount(30),
                            ReadTools::videoFrameCount(60)};
    QStringList countTexts;
    for (const int count : counts)
        countTexts.append(QString::number(count));
    expect(counts == QList<int>{4, 15, 16},
           QStringLiteral("l'echantillonnage s'adapte a la duree (4 a 16 images)"),
           countTexts.join(u'/'));

    if (!reads.voice) {
        SelfTest::skip(QStringLiteral("audio : espeak-ng indisponible"));
    } else {
        const ToolResult& voice = *reads.voice;
        expect(!voice.isError, QStringLiteral("read sur un fichier audio reussit"), voice.output);
        expect(voice.audioClip.has_value(),
               QStringLiteral("la piste audio est transmise au modele"));
        if (const auto bytes = decodedBase64(voice.audioClip)) {
            const QByteArray head = bytes->left(4);
            // Decides whether the four bytes can go into the report: they are shown only if all
            // are printable ASCII, otherwise "?" stands for them, which keeps binary data out of
            // the output.
            const bool ascii =
                std::all_of(head.begin(), head.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
            // A WAV file opens with the four letters RIFF, so this tells a real sound file from
            // other bytes that happen to decode.
            expect(head == "RIFF", QStringLiteral("la charge est un WAV valide"),
                   ascii ? QString::fromLatin1(head) : QStringLiteral("?"));
        }
        expect(voice.output.contains(QLatin1String("ECOUTE")),
               QStringLiteral("la consigne d'ecoute est donnee"), voice.output);
    }

    // Works on names alone, so none of these files has to exist. The capitals in photo.JPG check
    // that case is ignored, and app.js that source code is classed as text.
    expect(MediaKind::of(QStringLiteral("a/photo.JPG")) == MediaKind::image &&
               MediaKind::of(QStringLiteral("clip.mp4")) == MediaKind::video &&
               MediaKind::of(QStringLiteral("son.mp3")) == MediaKind::audio &&
               MediaKind::of(QStringLiteral("doc.pdf")) == MediaKind::pdf &&
               MediaKind::of(QStringLiteral("app.js")) == MediaKind::texte,
           QStringLiteral("chaque format est correctement classe"));
}

} // namespace

// Writes all the pages first, each write awaited, so that every check finds its files in place,
// including the stylesheet that desaccord.html links to. Then it starts the four checks, reads the
// media while they run, and judges pages before media. The web folder is not removed here.
QCoro::Task<> WorkspaceChecks::pageAndMedia(WorkspaceFixture& fx) {
    using SelfTest::expect;

    (void)co_await fx.call(write(QStringLiteral("web/casse.html"), casse));
    (void)co_await fx.call(write(QStringLiteral("web/bonne.html"), bonne));
    (void)co_await fx.call(write(QStringLiteral("web/vide.html"), vide));
    (void)co_await fx.call(write(QStringLiteral("web/desaccord.css"), desaccordCss));
    (void)co_await fx.call(write(QStringLiteral("web/desaccord.html"), desaccordHtml));
    // The four checks run side by side, as parallel sub-agents' would: each mostly waits out the
    // page's settle time and the canvas re-checks, so one after the other they cost four times
    // that wait. Their lines still come in this order.
    QCoro::Task<ToolResult> brokenCheck =
        fx.call(onPath(QStringLiteral("check"), QStringLiteral("web/casse.html")));
    // A QCoro task starts running when it is called, not when it is awaited. Storing the task is
    // what lets the checks overlap; a co_await on this line would make them run in sequence.
    QCoro::Task<ToolResult> soundCheck =
        fx.call(onPath(QStringLiteral("check"), QStringLiteral("web/bonne.html")));
    QCoro::Task<ToolResult> blankCheck =
        fx.call(onPath(QStringLiteral("check"), QStringLiteral("web/vide.html")));
    QCoro::Task<ToolResult> orphansCheck =
        fx.call(onPath(QStringLiteral("check"), QStringLiteral("web/desaccord.html")));

    // The media are read meanwhile, and judged after the pages.
    const MediaReads reads = co_await readMedia(fx);

    // Awaiting a task that has already finished returns its result at once, so the order of the
    // awaits fixes the order of the report, whichever page was ready first. The variable r is
    // reused and always holds the latest page awaited.
    ToolResult r = co_await brokenCheck;
    expect(r.isError, QStringLiteral("check detecte une page cassee"), r.output);
    expect(r.output.contains(QLatin1String("ligne ")) &&
               r.output.contains(QLatin1String("maFonctionInexistante")),
           QStringLiteral("l'erreur cite le texte de la ligne fautive"), r.output);
    expect(r.output.contains(QLatin1String("introuvable.js")),
           QStringLiteral("le script manquant est nomme"), r.output);
    // Lower-casing the output first makes the check independent of how the message is capitalised.
    expect(r.output.toLower().contains(QLatin1String("erreur javascript")),
           QStringLiteral("l'erreur JS est rapportee"), r.output);

    r = co_await soundCheck;
    expect(!r.isError, QStringLiteral("check valide une page saine"), r.output);
    expect(r.output.contains(QLatin1String("Page saine")),
           QStringLiteral("le titre reel de la page est lu"), r.output);
    expect(r.output.contains(QLatin1String("Canvas rendus : 1")),
           QStringLiteral("les canvas sont comptes"), r.output);

    r = co_await blankCheck;
    expect(r.isError, QStringLiteral("un canvas qui ne dessine rien est signale"), r.output);
    // Either wording is accepted: the message may speak of the rendering loop or of a uniform
    // canvas.
    expect(r.output.contains(QLatin1String("boucle de rendu")) ||
               r.output.contains(QLatin1String("uniforme")),
           QStringLiteral("le message pointe la boucle de rendu jamais appelee"), r.output);
    // The capture is expected although this result is an error, so the model can see the empty
    // page as well as read about it.
    expect(r.screenshot.has_value(), QStringLiteral("check joint une capture de la page rendue"));

    // Only the names of the two unmatched selectors are judged; whether the tool counts them as an
    // error is left open.
    r = co_await orphansCheck;
    expect(r.output.contains(QLatin1String(".panneau")) &&
               r.output.contains(QLatin1String("#boite")),
           QStringLiteral("les selecteurs CSS orphelins sont nommes"), r.output);

    judgeMedia(reads);
}
