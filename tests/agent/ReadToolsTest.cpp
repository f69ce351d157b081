#include "agent/tools/ReadTools.h"

#include "WorkspaceToolFixture.h"
#include "fixtures/ModelStandin.h"
#include "fixtures/StandinServer.h"
#include "models/MediaReader.h"
#include "models/OllamaClient.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QPainter>
#include <QPdfWriter>
#include <limits>

namespace {

// Adds media helpers to the workspace fixture. A path stays optional all the way to the ToolCall,
// so a test can leave it out altogether.
class ReadTools : public WorkspaceToolFixture {
protected:
    ToolResult call(const QString& tool, const std::optional<QString>& path) {
        ToolCall c;
        c.tool = tool;
        c.path = path;
        return run(c);
    }
    ToolResult read(const std::optional<QString>& path) {
        return call(QStringLiteral("read"), path);
    }

    // A clip made by ffmpeg in the workspace: test pictures, a tone, or both.
    void media(const QString& path, double seconds, bool picture, bool sound) {
        // ffmpeg applies options to the next file named after them, so the order here matters:
        // inputs first, then codecs, and the output file last. The -y flag stops it from asking
        // before it overwrites.
        QStringList args{"-v", "error", "-y"};
        const QString length = QString::number(seconds);
        if (picture)
            args << "-f"
                 << "lavfi"
                 << "-i"
                 << "testsrc=duration=" + length + ":size=160x120:rate=10";
        if (sound)
            args << "-f"
                 << "lavfi"
                 << "-i"
                 << "sine=frequency=440:duration=" + length;
        if (picture)
            args << "-c:v"
                 << "mpeg4";
        // Only a clip with both streams names an audio codec; a sound alone leaves the choice to
        // the file extension. The -shortest flag ends the clip with the shorter stream, so picture
        // and sound finish together.
        if (sound && picture)
            args << "-c:a"
                 << "aac"
                 << "-shortest";
        args << file(path);
        ASSERT_TRUE(runIn(QStringLiteral("ffmpeg"), args)) << path.toStdString();
    }

    // Measures the file instead of assuming the requested length, as encoding may shift the
    // duration slightly. If the reading fails, the test is marked failed and goes on with empty
    // facts.
    MediaReader::VideoFacts facts(const QString& path) {
        const auto found =
            QCoro::waitFor(MediaReader::videoFacts(QUrl::fromLocalFile(file(path)), false));
        EXPECT_TRUE(found.has_value());
        return found.value_or(MediaReader::VideoFacts{});
    }

    // Gives the reader's own description of the sound, which the answers of the tool embed in
    // their sentence.
    QString soundNote(const QString& path) {
        const auto clip =
            QCoro::waitFor(MediaReader::audioWavPayload(QUrl::fromLocalFile(file(path))));
        EXPECT_TRUE(clip.has_value());
        return clip ? clip->note : QString();
    }
};

} // namespace

// Text

TEST_F(ReadTools, TextFilesAreReadWholeAndMarkedRead) {
    put("src/app.js", "const a = 1;\n");
    put("Makefile", "all:\n\techo ok\n");
    put("vide.txt", "");

    const ToolResult text = read(QStringLiteral("src/app.js"));
    EXPECT_FALSE(text.isError);
    EXPECT_EQ(text.tool, QStringLiteral("read"));
    EXPECT_EQ(text.label, QStringLiteral("src/app.js"));
    EXPECT_EQ(text.output, QStringLiteral("const a = 1;\n"));
    EXPECT_FALSE(text.screenshot || text.frames || text.audioClip || text.diff);
    // A successful read marks the file as seen by the project; the failing reads further down must
    // not.
    EXPECT_TRUE(pm.hasSeenFile(project, QStringLiteral("src/app.js")));

    // A leading slash means the root of the workspace, not that of the machine.
    EXPECT_EQ(read(QStringLiteral("/Makefile")).output, QStringLiteral("all:\n\techo ok\n"));
    // An empty file gets a placeholder, so the answer can't be mistaken for a missing result.
    EXPECT_EQ(read(QStringLiteral("vide.txt")).output, QStringLiteral("(fichier vide)"));
}

TEST_F(ReadTools, AHugeFileIsCutAndSaysSo) {
    // Three gigabytes that take no room on disk: only the first megabyte is ever read.
    QFile huge(file(QStringLiteral("journal.log")));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // Growing the file without writing to it leaves it full of zero bytes. Each one decodes to one
    // character, which is why the length below can be counted exactly: 1024 × 1024 characters
    // before the note.
    ASSERT_TRUE(huge.resize(3LL * 1024 * 1024 * 1024));
    huge.close();

    const ToolResult result = read(QStringLiteral("journal.log"));
    EXPECT_FALSE(result.isError);
    const QString note = QStringLiteral("\n\n[... fichier tronque : seuls ses premiers 1.0 Mo sur "
                                        "3072.0 Mo sont montres ; cherche la suite avec grep ...]");
    ASSERT_TRUE(result.output.endsWith(note));
    EXPECT_EQ(result.output.size() - note.size(), 1024 * 1024);
    EXPECT_TRUE(pm.hasSeenFile(project, QStringLiteral("journal.log")));
}

TEST_F(ReadTools, TheCutNeverSplitsACharacter) {
    // "é" straddles the one-megabyte mark.
    put("texte.md", QByteArray(1024 * 1024 - 1, 'a') + "\xc3\xa9" + QByteArray(10, 'b'));
    const ToolResult result = read(QStringLiteral("texte.md"));
    EXPECT_FALSE(result.isError);
    EXPECT_TRUE(result.output.startsWith(QString(1024 * 1024 - 1, QChar('a')) +
                                         QStringLiteral("\n\n[... fichier tronque")));

    // Exactly at the limit: nothing is cut.
    put("juste.md", QByteArray(1024 * 1024, 'c'));
    EXPECT_EQ(read(QStringLiteral("juste.md")).output, QString(1024 * 1024, QChar('c')));
}

TEST_F(ReadTools, TextFailures) {
    // The byte E9 is "é" in Latin-1, but alone it is not valid UTF-8, so the file exists and still
    // can't be read as text.
    put("latin1.txt", "caf\xe9");
    put("dossier/a.txt", "a");
    put("src/main.js", "x");
    put("src/maths.js", "y");

    struct Case {
        std::optional<QString> path;
        QString output;
    };
    // Covers missing and empty paths, paths that leave the workspace or hold a line break or a
    // null character, content that isn't text, a directory, and a name that differs only by its
    // capital. The last row must stay last, because the check after the loop reads its text.
    const QList<Case> cases{
        {std::nullopt, QStringLiteral("Parametre 'path' manquant.")},
        {QString(), QStringLiteral("Parametre 'path' manquant.")},
        {QStringLiteral("../dehors.txt"),
         WorkspaceError::outsideWorkspace("../dehors.txt").description()},
        {QStringLiteral("a\nb.txt"), WorkspaceError::outsideWorkspace("a\nb.txt").description()},
        {QStringLiteral("src/") + QChar(0) + QStringLiteral("main.js"),
         WorkspaceError::outsideWorkspace(QStringLiteral("src/") + QChar(0) +
                                          QStringLiteral("main.js"))
             .description()},
        {QStringLiteral("latin1.txt"), WorkspaceError::notText("latin1.txt").description()},
        {QStringLiteral("dossier"), WorkspaceError::notText("dossier").description()},
        {QStringLiteral("src/Main.js"),
         ToolFrame::missingFileHint(&pm, project, QStringLiteral("src/Main.js"))},
    };
    for (const Case& c : cases) {
        const ToolResult result = read(c.path);
        EXPECT_TRUE(result.isError) << c.path.value_or("-").toStdString();
        EXPECT_EQ(result.output, c.output);
    }
    // The hint for a missing file lists the files that do exist in the same folder, here both
    // scripts of src.
    EXPECT_TRUE(cases.last().output.contains(QStringLiteral("src/main.js\nsrc/maths.js")));
    EXPECT_FALSE(pm.hasSeenFile(project, QStringLiteral("latin1.txt")));
}

// Pictures and documents

TEST_F(ReadTools, AnImageIsSentScaled) {
    // Twice as wide as the limit of 1024 used below, so the picture has to be halved on both
    // sides, from 2048×1024 to 1024×512.
    QImage image(2048, 1024, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(file(QStringLiteral("photo.png"))));

    const ToolResult result = read(QStringLiteral("photo.png"));
    EXPECT_FALSE(result.isError);
    const auto payload =
        QCoro::waitFor(MediaReader::imagePayload(QUrl::fromLocalFile(file("photo.png")), 1024));
    ASSERT_TRUE(payload.has_value());
    // The description gives the original size, although the picture that is sent is smaller.
    EXPECT_TRUE(payload->info.startsWith(QStringLiteral("Image png — 2048×1024 px")));
    EXPECT_EQ(result.output,
              payload->info + QStringLiteral(" — l'image t'est transmise, regarde-la."));
    ASSERT_TRUE(result.screenshot.has_value());
    const QImage sent =
        QImage::fromData(QByteArray::fromBase64(result.screenshot->toLatin1()), "JPG");
    EXPECT_EQ(sent.size(), QSize(1024, 512));
    EXPECT_FALSE(result.frames || result.audioClip);
    EXPECT_TRUE(pm.hasSeenFile(project, QStringLiteral("photo.png")));

    // A huge picture file is never loaded whole either.
    QFile huge(file(QStringLiteral("grosse.png")));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // Three gigabytes of zeros under a .png name: the answer must be a plain error, without
    // reading it all into memory.
    ASSERT_TRUE(huge.resize(3LL * 1024 * 1024 * 1024));
    huge.close();
    EXPECT_EQ(read(QStringLiteral("grosse.png")).output,
              QStringLiteral("Image illisible : grosse.png"));

    // The extension alone sends this file to the image reader, so text inside it ends in the image
    // error and not in a text answer.
    put("casse.png", "pas une image");
    const ToolResult broken = read(QStringLiteral("casse.png"));
    EXPECT_TRUE(broken.isError);
    EXPECT_EQ(broken.output, QStringLiteral("Image illisible : casse.png"));
    EXPECT_FALSE(broken.screenshot);
    EXPECT_FALSE(pm.hasSeenFile(project, QStringLiteral("casse.png")));
}

TEST_F(ReadTools, APdfGivesItsText) {
    {
        // The braces matter: leaving them destroys the painter and then the writer, which
        // completes the PDF before it is read.
        QPdfWriter writer(file(QStringLiteral("rapport.pdf")));
        QPainter painter(&writer);
        QFont font = painter.font();
        font.setPointSize(24);
        painter.setFont(font);
        painter.drawText(QPointF(200, 800), QStringLiteral("Bonjour rapport"));
    }
    const ToolResult result = read(QStringLiteral("rapport.pdf"));
    EXPECT_FALSE(result.isError);
    EXPECT_TRUE(result.output.contains(QStringLiteral("Bonjour rapport")))
        << result.output.toStdString();
    EXPECT_FALSE(result.screenshot);

    // Begins like a PDF but has no document behind it, so the failure comes from parsing and not
    // from the name.
    put("faux.pdf", "%PDF-rien");
    const ToolResult broken = read(QStringLiteral("faux.pdf"));
    EXPECT_TRUE(broken.isError);
    EXPECT_EQ(broken.output, QStringLiteral("PDF illisible : faux.pdf"));
}

// Video and sound

TEST_F(ReadTools, AVideoWithSoundGivesFramesAndItsSoundTrack) {
    // Nine seconds give four frames, each taken in the middle of an equal slice: 1.125, 3.375,
    // 5.625 and 7.875 seconds, shown as 1s, 3s, 6s and 8s.
    media(QStringLiteral("clip.mp4"), 9, true, true);
    const MediaReader::VideoFacts clip = facts(QStringLiteral("clip.mp4"));

    const ToolResult result = read(QStringLiteral("clip.mp4"));
    EXPECT_FALSE(result.isError);
    QStringList times;
    for (int i = 0; i < 4; ++i)
        times << QString::asprintf("%.0fs", (i + 0.5) * clip.duration / 4);
    EXPECT_EQ(times.join(", "), QStringLiteral("1s, 3s, 6s, 8s"));
    EXPECT_EQ(result.output,
              clip.summary() + QStringLiteral(" — 4 images extraites (a ") + times.join(", ") +
                  QStringLiteral(") te sont transmises DANS L'ORDRE. — la ") +
                  soundNote(QStringLiteral("clip.mp4")) +
                  QStringLiteral(" t'est transmise : ECOUTE-la (transcris les paroles s'il y en "
                                 "a). Regarde et ecoute, puis decris ce qui se passe."));
    ASSERT_TRUE(result.frames.has_value());
    EXPECT_EQ(result.frames->size(), 4);
    // The single picture is the first of the frames, so a consumer that reads only the screenshot
    // still gets something from the video.
    EXPECT_EQ(result.screenshot, result.frames->first());
    const QImage first =
        QImage::fromData(QByteArray::fromBase64(result.frames->first().toLatin1()));
    // Frames smaller than the limit keep their size and are not enlarged.
    EXPECT_EQ(first.size(), QSize(160, 120));
    ASSERT_TRUE(result.audioClip.has_value());
    // RIFF is the opening of a WAV file, so the clip really is a sound container once decoded.
    EXPECT_TRUE(QByteArray::fromBase64(result.audioClip->toLatin1()).startsWith("RIFF"));
    EXPECT_TRUE(pm.hasSeenFile(project, QStringLiteral("clip.mp4")));
}

// A three-second clip gives 3 frames, fewer than the minimum of four that videoFrameCount answers
// for that length. At sixty seconds, one frame every two seconds would make 30, and the ceiling of
// 16 applies.
TEST_F(ReadTools, FrameCountFollowsTheLength) {
    media(QStringLiteral("court.mp4"), 3, true, false);
    media(QStringLiteral("long.mp4"), 60, true, false);
    const ToolResult shortClip = read(QStringLiteral("court.mp4"));
    ASSERT_TRUE(shortClip.frames.has_value());
    EXPECT_EQ(shortClip.frames->size(), 3);
    QStringList times;
    // The expected times use the same formula and the same rounding format as the nine-second
    // case, with 3 slices instead of 4.
    for (int i = 0; i < 3; ++i)
        times << QString::asprintf("%.0fs",
                                   (i + 0.5) * facts(QStringLiteral("court.mp4")).duration / 3);
    EXPECT_TRUE(shortClip.output.contains(QStringLiteral("3 images extraites (a ") +
                                          times.join(", ") + ")"))
        << shortClip.output.toStdString();
    const ToolResult longClip = read(QStringLiteral("long.mp4"));
    ASSERT_TRUE(longClip.frames.has_value());
    EXPECT_EQ(longClip.frames->size(), 16);
}

TEST(ReadToolsFrames, AboutOnePictureEveryTwoSecondsFourToSixteen) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Half the seconds, rounded down, then held between 4 and 16: 9.9 gives 4, 30 gives 15 and 33
    // gives 16. A negative, undefined or infinite length falls back to 4, so infinity does not
    // lead to the maximum.
    const QList<std::pair<double, int>> cases{{0, 4},   {3, 4},   {9.9, 4}, {10, 5},  {30, 15},
                                              {33, 16}, {60, 16}, {-5, 4},  {nan, 4}, {inf, 4}};
    for (const auto& [seconds, count] : cases)
        EXPECT_EQ(ReadTools::videoFrameCount(seconds), count) << seconds;
}

// The missing track is stated in the answer, so the model doesn't wait for a sound. The silence is
// not an error, and the frames are still announced.
TEST_F(ReadTools, ASilentVideoSaysItHasNoSound) {
    media(QStringLiteral("muet.mp4"), 3, true, false);
    const ToolResult result = read(QStringLiteral("muet.mp4"));
    EXPECT_FALSE(result.isError);
    EXPECT_TRUE(result.output.endsWith(
        QStringLiteral(") te sont transmises DANS L'ORDRE. — cette video n'a pas de piste audio "
                       "exploitable. Regarde et ecoute, puis decris ce qui se passe.")))
        << result.output.toStdString();
    EXPECT_FALSE(result.audioClip);
}

// Without a picture stream the answer has no sentence about frames and starts directly with the
// summary and the sound.
TEST_F(ReadTools, AnAudioFileGivesItsClipAndNoPicture) {
    media(QStringLiteral("son.wav"), 3, false, true);
    const ToolResult result = read(QStringLiteral("son.wav"));
    EXPECT_FALSE(result.isError);
    EXPECT_EQ(result.output, facts(QStringLiteral("son.wav")).summary() + QStringLiteral(" — la ") +
                                 soundNote(QStringLiteral("son.wav")) +
                                 QStringLiteral(" t'est transmise : ECOUTE-la (transcris les "
                                                "paroles s'il y en a). Regarde et ecoute, puis "
                                                "decris ce qui se passe."));
    EXPECT_FALSE(result.frames || result.screenshot);
    EXPECT_TRUE(result.audioClip.has_value());
}

TEST_F(ReadTools, UnreadableMediaFails) {
    put("casse.mp4", "rien");
    // Both tools refuse the file with the same words, and the result still carries the name of the
    // tool that was called.
    for (const QString& tool : {QStringLiteral("read"), QStringLiteral("chronologie")}) {
        const ToolResult result = call(tool, QStringLiteral("casse.mp4"));
        EXPECT_TRUE(result.isError);
        EXPECT_EQ(result.tool, tool);
        EXPECT_EQ(result.output, QStringLiteral("Fichier multimedia illisible : casse.mp4"));
    }
    EXPECT_FALSE(pm.hasSeenFile(project, QStringLiteral("casse.mp4")));
}

namespace {

// Timed outlines, against the stand-in model server
class Chronologie : public ReadTools {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        // Must be set before anything touches OllamaClient::shared(), which takes its address only
        // once.
        qputenv("OLLAMA_HOST", server.hostAndPort().toUtf8());
        // The process-wide client takes the server's address once; CTest gives every case its
        // own process.
        if (OllamaClient::shared().baseURL().port() != server.port())
            GTEST_SKIP() << "run each case in its own process (as CTest does)";
        ReadTools::SetUp();
    }

    ToolResult chronologie(const std::optional<QString>& path) {
        return call(QStringLiteral("chronologie"), path);
    }

    // Collects the bodies sent to the chat endpoint, so the tests can check the model, the prompt
    // and the number of attachments of each request.
    QList<QJsonObject> chats() const {
        QList<QJsonObject> bodies;
        for (const StandinRequest& request : server.requests(QStringLiteral("/api/chat")))
            bodies << request.json();
        return bodies;
    }

    // Looks at the first message of the conversation, which holds the prompt and its attachments.
    static QJsonObject message(const QJsonObject& body) {
        return body.value("messages").toArray().first().toObject();
    }

    StandinServer server;
    // Built on the server, so it has to be declared after it.
    ModelStandin models{server};
};

const QString soundPrompt =
    QStringLiteral("Transcris fidelement cet extrait audio. Paroles mot a mot ; sinon en quelques "
                   "mots le son (musique, silence, bruit). Rien d'autre.");

} // namespace

TEST_F(Chronologie, OutlinesSoundAndPicturesOfAVideo) {
    // One model with all three abilities serves both the sound and the picture requests.
    models.addModel(QStringLiteral("gemma4:12b"), {"completion", "vision", "audio"});
    // Replies are handed out in the order they are queued: the two sound sections come first and
    // the pictures last.
    models.queueChat(ModelStandin::onceReply(QStringLiteral("Un bip continu.")));
    models.queueChat(ModelStandin::onceReply(QStringLiteral("Le meme bip.")));
    models.queueChat(
        ModelStandin::onceReply(QStringLiteral("a 0:06 — une mire\na 0:17 — une mire")));
    // Twenty-two seconds are split into two sound sections of eleven seconds. Two frames are taken
    // at the middle of each half, 5.5 and 16.5 seconds, written as 0:06 and 0:17.
    media(QStringLiteral("film.mp4"), 22, true, true);

    const ToolResult result = chronologie(QStringLiteral("film.mp4"));
    EXPECT_FALSE(result.isError);
    EXPECT_EQ(result.tool, QStringLiteral("chronologie"));
    EXPECT_EQ(result.output, QStringLiteral("CHRONOLOGIE — film.mp4 (") +
                                 facts(QStringLiteral("film.mp4")).summary() +
                                 QStringLiteral(")\n\n"
                                                "[0:00–0:11] SON : Un bip continu.\n"
                                                "[0:11–0:22] SON : Le meme bip.\n"
                                                "\nIMAGE :\n"
                                                "a 0:06 — une mire\na 0:17 — une mire"));
    // The outline is text only: the pictures and sounds went to the model and are not attached
    // again.
    EXPECT_FALSE(result.screenshot || result.frames || result.audioClip);
    EXPECT_TRUE(pm.hasSeenFile(project, QStringLiteral("film.mp4")));

    const QList<QJsonObject> bodies = chats();
    ASSERT_EQ(bodies.size(), 3);
    // Each sound section is a request of its own, with one attachment under "images" and a limit
    // of 200 tokens.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(bodies[i].value("model").toString(), QStringLiteral("gemma4:12b"));
        EXPECT_EQ(message(bodies[i]).value("content").toString(), soundPrompt);
        EXPECT_EQ(message(bodies[i]).value("images").toArray().size(), 1);
        EXPECT_EQ(bodies[i].value("options").toObject().value("num_predict").toInt(), 200);
    }
    EXPECT_EQ(message(bodies[2]).value("content").toString(),
              QStringLiteral("Tu recois 2 images d'une video (image 1 = a 0:06, image 2 = a 0:17). "
                             "Pour CHAQUE image, une ligne : 'a M:SS — ce qu'on voit'. Precis et "
                             "factuel, dans l'ordre."));
    // All pictures travel together in a single request, whose higher limit of 600 tokens leaves
    // room for one line per image.
    EXPECT_EQ(message(bodies[2]).value("images").toArray().size(), 2);
    EXPECT_EQ(bodies[2].value("options").toObject().value("num_predict").toInt(), 600);
}

TEST_F(Chronologie, WithoutAnAudioModelThePicturesStillCome) {
    // The project's own model cannot see: the default model looks instead, and says nothing.
    EXPECT_FALSE(
        pm.updateProject(project, [](Project& p) { p.model = QStringLiteral("petit:1b"); }));
    models.addModel(QStringLiteral("petit:1b"), {"completion"});
    models.addModel(QStringLiteral("gemma4:12b"), {"completion", "vision"});
    // The only queued reply is a failure for the picture request. The outline must still succeed,
    // with a sentence in place of the description.
    models.queueChat(ModelStandin::errorReply(500, QStringLiteral("panne")));
    media(QStringLiteral("film.mp4"), 5, true, true);

    const ToolResult result = chronologie(QStringLiteral("film.mp4"));
    EXPECT_FALSE(result.isError);
    EXPECT_EQ(result.output,
              QStringLiteral("CHRONOLOGIE — film.mp4 (") +
                  facts(QStringLiteral("film.mp4")).summary() +
                  QStringLiteral(")\n\n(aucun modele audio installe : sons non analyses)\n"
                                 "\nIMAGE :\n(analyse visuelle indisponible)"));
    const QList<QJsonObject> bodies = chats();
    // A single request shows that no sound was sent, as neither model can listen, and that the one
    // model able to see got the picture.
    ASSERT_EQ(bodies.size(), 1);
    EXPECT_EQ(bodies[0].value("model").toString(), QStringLiteral("gemma4:12b"));
    // Five seconds give one frame at the middle, 2.5 seconds, written as 0:03.
    EXPECT_TRUE(message(bodies[0]).value("content").toString().startsWith(
        QStringLiteral("Tu recois 1 images d'une video (image 1 = a 0:03).")));
}

TEST_F(Chronologie, AnAudioFileWithASilentModel) {
    models.addModel(QStringLiteral("gemma4:12b"), {"completion", "audio"});
    // The model refuses the only sound section. The section keeps its time range and is marked
    // inaudible, and a file without pictures gets no IMAGE part.
    models.queueChat(ModelStandin::errorReply(500, QStringLiteral("panne")));
    media(QStringLiteral("son.wav"), 4, false, true);
    const ToolResult result = chronologie(QStringLiteral("son.wav"));
    EXPECT_EQ(result.output, QStringLiteral("CHRONOLOGIE — son.wav (") +
                                 facts(QStringLiteral("son.wav")).summary() +
                                 QStringLiteral(")\n\n[0:00–0:04] SON : (inaudible)"));
}

TEST_F(Chronologie, ArgumentFailures) {
    // A model that can listen is installed, so none of the failures below can be blamed on its
    // absence.
    models.addModel(QStringLiteral("gemma4:12b"), {"completion", "audio"});
    // The file exists but is empty: the exact path reaches the media reader and fails there, while
    // the capitalised one is not found at all.
    put("src/clip.mp3", "");
    struct Case {
        std::optional<QString> path;
        QString output;
    };
    const QList<Case> cases{
        {std::nullopt, QStringLiteral("Parametre 'path' manquant.")},
        {QString(), QStringLiteral("Parametre 'path' manquant.")},
        // Told before the file is looked for.
        {QStringLiteral("absente.jpg"),
         QStringLiteral("`chronologie` s'applique a une video ou un audio, pas a : absente.jpg")},
        {QStringLiteral("notes.txt"),
         QStringLiteral("`chronologie` s'applique a une video ou un audio, pas a : notes.txt")},
        {QStringLiteral("../film.mp4"),
         WorkspaceError::outsideWorkspace("../film.mp4").description()},
        {QStringLiteral("src/Clip.mp3"),
         ToolFrame::missingFileHint(&pm, project, QStringLiteral("src/Clip.mp3"))},
        {QStringLiteral("src/clip.mp3"),
         QStringLiteral("Fichier multimedia illisible : src/clip.mp3")},
    };
    for (const Case& c : cases) {
        const ToolResult result = chronologie(c.path);
        EXPECT_TRUE(result.isError) << c.path.value_or("-").toStdString();
        EXPECT_EQ(result.output, c.output);
    }
    // Every one of these calls must stop before the model is asked, so the server has no chat
    // request on record.
    EXPECT_TRUE(chats().isEmpty());
}
