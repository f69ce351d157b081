/*
 * Feeds generated pictures, PDFs, videos and sounds to MediaReader and checks the labels, times
 * and encoded payloads that come back. The helpers write into one temporary folder per process and
 * return a path; the tests turn it into a file URL and block on the asynchronous reader with
 * QCoro::waitFor. Files made through ffmpegFixture are reused when they already exist, so a name
 * must stand for one content only. Payloads are decoded again, so the checks look at real picture
 * sizes and sound lengths. Other cases pass missing files, folders, named pipes and text under a
 * media name, which must give nothing.
 */
#include "models/MediaReader.h"

#include "models/MediaKind.h"
#include "platform/MediaTools.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// Media fixtures are made at test time with the real tools: ffmpeg test sources, espeak-ng
// speech, heif-enc, QPdfWriter pages and QImage pictures.
namespace {

// The folder is made on the first call and removed with its contents when the process ends.
QString folder() {
    static QTemporaryDir dir;
    return dir.path();
}

// Only builds the path. Tests also use it for names that must not exist, such as "absent.png".
QString fixturePath(const QString& name) {
    return QDir(folder()).filePath(name);
}

// ASSERT leaves this function only, not its caller. After a failure the fixture helper still
// returns its path, and the test goes on with a file that may be missing.
void runOrFail(const QString& program, const QStringList& arguments) {
    QProcess process;
    // With an empty standard input a tool cannot sit waiting for an answer.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    // False after 60 seconds, and also when the program could not be started.
    ASSERT_TRUE(process.waitForFinished(60000)) << program.toStdString();
    ASSERT_EQ(process.exitCode(), 0)
        << program.toStdString() << ": " << process.readAllStandardError().toStdString();
}

// Runs ffmpeg with lavfi sources: `inputs` are its input arguments, `outputs` its encoding ones.
QString ffmpegFixture(const QString& name, const QStringList& inputs, const QStringList& outputs) {
    const QString path = fixturePath(name);
    // The name alone decides on reuse; the arguments are not compared. "tone90.wav" is thus
    // encoded once for all the cases of a process that ask for it. A changed recipe in the same
    // process needs a new name.
    if (QFileInfo::exists(path)) return path;
    // Only errors are printed, which keeps the message shown by runOrFail short. The output path
    // goes last because ffmpeg applies the options before a file to that file.
    QStringList arguments{"-nostdin", "-v", "error", "-y"};
    arguments << inputs << outputs << path;
    runOrFail("ffmpeg", arguments);
    return path;
}

// 3.2 s, 320×240, 10 frames per second, no sound.
QString silentClip() {
    // 3.2 s at 10 frames per second makes 32 pictures, an exact length that the video tests rely
    // on.
    return ffmpegFixture("clip.mp4",
                         {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=10:duration=3.2"},
                         {"-c:v", "libx264", "-pix_fmt", "yuv420p"});
}

// 2 s of picture at 29.97 frames per second with a sound track.
QString clipWithSound() {
    // 30000/1001 is about 29.97, which the summary must show as 30. The sound is stored as PCM,
    // and the file ends with the shorter of its two tracks.
    return ffmpegFixture(
        "sound.mkv",
        {"-f", "lavfi", "-i", "testsrc=size=640x360:rate=30000/1001:duration=2", "-f", "lavfi",
         "-i", "sine=frequency=440:duration=2"},
        {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", "-shortest"});
}

// A 320×240 clip whose container asks for a quarter turn.
QString rotatedClip() {
    // The streams are copied, not encoded again, so the stored pictures stay 320×240 and only the
    // rotation mark is new. silentClip() runs while the arguments are built, so the source exists
    // before ffmpeg starts.
    const QString path = fixturePath("rotated.mp4");
    if (!QFileInfo::exists(path))
        runOrFail("ffmpeg", {"-nostdin", "-v", "error", "-y", "-i", silentClip(), "-c", "copy",
                             "-metadata:s:v:0", "rotate=90", path});
    return path;
}

// Recorded at 8000 Hz, so a payload at 16000 Hz can only come from resampling. Put the length in
// the name: a second length under the same name would get the first file back.
QString toneFile(const QString& name, int seconds) {
    return ffmpegFixture(
        name,
        {"-f", "lavfi", "-i",
         QStringLiteral("sine=frequency=300:sample_rate=8000:duration=%1").arg(seconds)},
        {"-c:a", "pcm_s16le"});
}

QString speechFile() {
    const QString path = fixturePath("speech.wav");
    if (!QFileInfo::exists(path))
        runOrFail("espeak-ng", {"-v", "fr", "-w", path, "Bonjour, ceci est un essai de lecture."});
    return path;
}

// Written again on each call with the same text, so asking twice for a name is harmless. The file
// is closed, and so flushed, when the function returns.
QString textFile(const QString& name) {
    const QString path = fixturePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("ceci n'est pas un media\n");
    return path;
}

QUrl url(const QString& path) {
    return QUrl::fromLocalFile(path);
}

// Data that cannot be decoded gives a null image, whose 0×0 size fails the size checks.
QImage decodeBase64(const QString& base64) {
    return QImage::fromData(QByteArray::fromBase64(base64.toLatin1()), "JPG");
}

// Names of the scratch sound files in the system's temporary folder, listed to see whether a call
// cleaned up after itself.
QStringList scratchFiles() {
    return QDir::temp().entryList({"lomik_audio_*"}, QDir::Files);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Kinds and labels

TEST(MediaKindTest, SortsByLowerCasedExtension) {
    // Only what follows the last dot of the file name counts: "archive.tar.gz" is judged by "gz",
    // and the dot in "src.d/README" belongs to the folder. No extension, or an empty one as in
    // "trailing.", gives inconnu, while an extension outside the media lists gives texte, as "aif"
    // does next to the audio "aiff".
    const struct {
        const char* name;
        MediaKind::Value kind;
    } cases[] = {
        {"Photo.JPG", MediaKind::image},      {"x.heic", MediaKind::image},
        {"dir/scan.tif", MediaKind::image},   {"clip.MKV", MediaKind::video},
        {"a.webm", MediaKind::video},         {"song.aiff", MediaKind::audio},
        {"voice.m4a", MediaKind::audio},      {"doc.PDF", MediaKind::pdf},
        {"Makefile", MediaKind::inconnu},     {"src.d/README", MediaKind::inconnu},
        {"trailing.", MediaKind::inconnu},    {"index.html", MediaKind::texte},
        {"data.json", MediaKind::texte},      {"x.aif", MediaKind::texte},
        {"archive.tar.gz", MediaKind::texte}, {"/abs/path/movie.mov", MediaKind::video},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MediaKind::of(QString::fromUtf8(c.name)), c.kind) << c.name;
}

TEST(MediaReaderLabelsTest, SizeDurationAndStamp) {
    // Kilobytes are cut to whole numbers and megabytes keep one decimal: 1536 / 1024 = 1.5 gives
    // "1 Ko", and 1048575 bytes stay at "1023 Ko" instead of becoming 1024. The two halves are
    // 1310720 / 1048576 = 1.25 and 1835008 / 1048576 = 1.75.
    const struct {
        qint64 bytes;
        const char* label;
    } sizes[] = {{0, "0 o"},
                 {512, "512 o"},
                 {1023, "1023 o"},
                 {1024, "1 Ko"},
                 {1536, "1 Ko"},
                 {1048575, "1023 Ko"},
                 {1048576, "1.0 Mo"},
                 {2621440, "2.5 Mo"},
                 // Exact halves go to the even digit, as printf rounds them.
                 {1310720, "1.2 Mo"},
                 {1835008, "1.8 Mo"}};
    for (const auto& c : sizes)
        EXPECT_EQ(MediaReader::sizeLabel(c.bytes), QString::fromUtf8(c.label)) << c.bytes;

    // Seconds are rounded before they are split into minutes: 59.5 becomes 60 and so "1 min 00",
    // not "60 s". Minutes are not carried into hours: 3725 = 62 × 60 + 5 gives "62 min 05".
    const struct {
        double seconds;
        const char* duration;
        const char* stamp;
    } times[] = {{0, "0 s", "0:00"},          {42, "42 s", "0:42"},       {59.4, "59 s", "0:59"},
                 {59.5, "1 min 00", "1:00"},  {61.5, "1 min 02", "1:02"}, {125, "2 min 05", "2:05"},
                 {3725, "62 min 05", "62:05"}};
    for (const auto& c : times) {
        EXPECT_EQ(MediaReader::durationLabel(c.seconds), QString::fromUtf8(c.duration))
            << c.seconds;
        EXPECT_EQ(MediaReader::stamp(c.seconds), QString::fromUtf8(c.stamp)) << c.seconds;
    }
}

TEST(MediaReaderLabelsTest, VideoSummaryShowsKnownParts) {
    // The facts are given in the order duration, width, height, frame rate, frame. A zero size or
    // rate leaves its part out of the summary. Rates are shown as whole numbers: 29.97 gives 30,
    // and the exact half 12.5 goes to the even 12.
    const struct {
        MediaReader::VideoFacts facts;
        const char* summary;
    } cases[] = {
        {{65, 1920, 1080, 29.97, {}}, "Duree : 1 min 05 · Definition : 1920×1080 · 30 i/s"},
        {{192, 0, 0, 0, {}}, "Duree : 3 min 12"},
        {{3, 640, 480, 0, {}}, "Duree : 3 s · Definition : 640×480"},
        {{10, 352, 288, 12.5, {}}, "Duree : 10 s · Definition : 352×288 · 12 i/s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.facts.summary(), QString::fromUtf8(c.summary));
}

TEST(MediaReaderTimelineTest, SlicesOfAboutTwelveSecondsAtMostTen) {
    // The expected counts match the duration divided by 12, rounded up and held to ten: 12.5 / 12
    // is just over 1 and gives two slices of 6.25, while 600 / 12 = 50 is held to ten slices of
    // 60. Zero and negative lengths give no slice.
    const struct {
        const char* name;
        double duration;
        QList<std::pair<double, double>> segments;
    } cases[] = {
        {"zero", 0, {}},
        {"negative", -4, {}},
        {"twelve", 12, {{0, 12}}},
        {"twelve and a half", 12.5, {{0, 6.25}, {6.25, 12.5}}},
        {"thirty", 30, {{0, 10}, {10, 20}, {20, 30}}},
        {"ten minutes",
         600,
         {{0, 60},
          {60, 120},
          {120, 180},
          {180, 240},
          {240, 300},
          {300, 360},
          {360, 420},
          {420, 480},
          {480, 540},
          {540, 600}}},
    };
    for (const auto& c : cases) {
        const auto segments = MediaReader::timelineSegments(c.duration);
        // Fatal, because the loop below indexes both lists with the same counter.
        ASSERT_EQ(segments.size(), c.segments.size()) << c.name;
        for (qsizetype i = 0; i < segments.size(); ++i) {
            EXPECT_DOUBLE_EQ(segments[i].start, c.segments[i].first) << c.name << " " << i;
            EXPECT_DOUBLE_EQ(segments[i].end, c.segments[i].second) << c.name << " " << i;
        }
    }
    // A length far beyond any slice count still gives ten slices.
    const auto endless = MediaReader::timelineSegments(1e12);
    // 1e12 / 12 is about 8.3e10, more than a 32-bit int can hold, so this catches a count that is
    // narrowed before it is limited.
    ASSERT_EQ(endless.size(), 10);
    EXPECT_DOUBLE_EQ(endless.first().end, 1e11);
    // Exact on purpose: the last slice must end on the duration itself, not on a sum of slices
    // that comes close to it.
    EXPECT_EQ(endless.last().end, 1e12);

    // Past the limit the slices grow longer, here 1000 / 10 = 100 seconds, so the end of the film
    // is still covered.
    const auto thousand = MediaReader::timelineSegments(1000);
    ASSERT_EQ(thousand.size(), 10);
    EXPECT_DOUBLE_EQ(thousand[3].end - thousand[3].start, 100);
    EXPECT_EQ(thousand.last().end, 1000.0);
}

// ---------------------------------------------------------------------------------------------
// Pictures

struct ImageCase {
    const char* name;
    // Called inside the running test, not when the cases are registered, so listing the tests or
    // running one of them does not start the tools of the others.
    std::function<QString()> make;
    // Bound on the longer side, in pixels.
    double maxDimension;
    QSize encoded; // empty when no payload is expected
    // The description up to the file size, which is only known once the fixture has been written.
    QString infoHead;
};

void PrintTo(const ImageCase& c, std::ostream* out) {
    *out << c.name;
}

class ImagePayloadTest : public testing::TestWithParam<ImageCase> {};

// The format is passed explicitly instead of being taken from the name, so "Tall.JPG" does not
// depend on how its extension is read.
QString savedImage(const QString& name, QSize size, const char* format) {
    const QString path = fixturePath(name);
    QImage image(size, QImage::Format_ARGB32);
    image.fill(QColor(30, 120, 200));
    EXPECT_TRUE(image.save(path, format));
    return path;
}

TEST_P(ImagePayloadTest, ScalesDownAndDescribesTheSource) {
    const ImageCase& c = GetParam();
    const QString path = c.make();
    const auto payload = QCoro::waitFor(MediaReader::imagePayload(url(path), c.maxDimension));
    // The cases without a payload stop here; everything below reads the payload.
    if (c.encoded.isEmpty()) {
        EXPECT_FALSE(payload.has_value());
        return;
    }
    ASSERT_TRUE(payload.has_value());
    // Has its own check because fromBase64 skips characters outside the alphabet by default, so
    // the decoding below would not notice a line break.
    EXPECT_FALSE(payload->base64.contains(u'\n'));
    EXPECT_EQ(decodeBase64(payload->base64).size(), c.encoded);
    // Both the dimensions and the byte count describe the source file, not the reduced picture in
    // the payload.
    EXPECT_EQ(payload->info, c.infoHead + MediaReader::sizeLabel(QFileInfo(path).size()));
}

// Worked sizes: 4000×3000 held to 1024 is scaled by 0.256 to 1024×768, and 300×1200 held to 600 is
// halved to 150×600. 500×300 is already below its bound and keeps its size. The extension is shown
// in lower case, whatever the file name uses.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImagePayloadTest,
    testing::Values(
        ImageCase{"LargeIsScaledDown",
                  [] {
                      return savedImage("big.png", {4000, 3000}, "PNG");
                  },
                  1024,
                  {1024, 768},
                  "Image png — 4000×3000 px, "},
        ImageCase{"SmallIsNotEnlarged",
                  [] {
                      return savedImage("small.png", {500, 300}, "PNG");
                  },
                  1024,
                  {500, 300},
                  "Image png — 500×300 px, "},
        ImageCase{"TallUpperCaseExtension",
                  [] {
                      return savedImage("Tall.JPG", {300, 1200}, "JPG");
                  },
                  600,
                  {150, 600},
                  "Image jpg — 300×1200 px, "},
        ImageCase{"HeicThroughConverter",
                  [] {
                      // The PNG is only the source for heif-enc. The description must still say
                      // heic and give the 640×480 of the original, although the payload is
                      // 320×240.
                      const QString png = savedImage("source.png", {640, 480}, "PNG");
                      const QString heic = fixturePath("photo.heic");
                      runOrFail("heif-enc", {"-o", heic, png});
                      return heic;
                  },
                  320,
                  {320, 240},
                  "Image heic — 640×480 px, "},
        // Formats the image library reads only through its plugins.
        ImageCase{"Webp",
                  [] {
                      return ffmpegFixture("picture.webp",
                                           {"-f", "lavfi", "-i", "color=c=blue:s=800x600"},
                                           {"-frames:v", "1"});
                  },
                  400,
                  {400, 300},
                  "Image webp — 800×600 px, "},
        ImageCase{"Tiff",
                  [] {
                      return ffmpegFixture("scan.TIF",
                                           {"-f", "lavfi", "-i", "color=c=blue:s=600x800"},
                                           {"-frames:v", "1", "-f", "image2", "-c:v", "tiff"});
                  },
                  1024,
                  {600, 800},
                  "Image tif — 600×800 px, "},
        ImageCase{"TextNamedPng", [] { return textFile("fake.png"); }, 1024, {}, {}},
        ImageCase{"MissingFile", [] { return fixturePath("absent.png"); }, 1024, {}, {}}),
    [](const testing::TestParamInfo<ImageCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// Documents

namespace {

// One page per text; an empty text gives a page with a drawing only.
QString pdfFixture(const QString& name, const QStringList& pages) {
    const QString path = fixturePath(name);
    QPdfWriter writer(path);
    QPainter painter(&writer);
    for (qsizetype i = 0; i < pages.size(); ++i) {
        // The writer starts with its first page open. Calling newPage() for that one too would add
        // a blank page and spoil the page counts.
        if (i > 0) writer.newPage();
        if (pages[i].isEmpty()) {
            // A filled rectangle leaves nothing to extract as text, like a scanned page.
            painter.fillRect(QRect(200, 200, 3000, 2000), QColor(80, 80, 80));
        } else {
            painter.setFont(QFont("DejaVu Sans", 12));
            painter.drawText(QRect(200, 200, 8000, 3000), Qt::AlignLeft | Qt::AlignTop, pages[i]);
        }
    }
    painter.end();
    return path;
}

} // namespace

TEST(MediaReaderPdfTest, TextPageCountAndCut) {
    const QString noText =
        QStringLiteral("(PDF sans texte extractible — probablement des images scannees)");
    // "exact" holds seven characters under a limit of seven and must carry no cut mark; "cut" goes
    // over the same limit, keeps "Bonjour" and adds the mark. A document without any text still
    // reports its page count.
    const struct {
        const char* name;
        QStringList pages;
        int maxChars;
        QString expected;
    } cases[] = {
        {"scanned", {"", "", ""}, 100, "PDF, 3 page(s)\n\n" + noText},
        {"exact", {"Bonjour"}, 7, "PDF, 1 page(s)\n\nBonjour"},
        {"cut",
         {"Bonjour le monde"},
         7,
         "PDF, 1 page(s)\n\nBonjour\n[... tronque a 7 caracteres ...]"},
        {"two pages", {"Alpha", "Omega"}, 100, "PDF, 2 page(s)\n\nAlpha\nOmega"},
    };
    for (const auto& c : cases) {
        const QString path = pdfFixture(QString::fromUtf8(c.name) + ".pdf", c.pages);
        const auto text = QCoro::waitFor(MediaReader::pdfText(url(path), c.maxChars));
        ASSERT_TRUE(text.has_value()) << c.name;
        // Three checks share the work. simplified() folds runs of white space, so the line breaks
        // added by text extraction do not matter; the next check holds the heading and the empty
        // line after it exactly; the last one makes sure that a cut mark ends the text, and that
        // an uncut text has none.
        EXPECT_EQ(text->simplified(), c.expected.simplified()) << c.name;
        EXPECT_EQ(text->section(u'\n', 0, 1), c.expected.section(u'\n', 0, 1)) << c.name;
        EXPECT_EQ(text->endsWith(u']'), c.expected.endsWith(u']')) << c.name;
    }
}

TEST(MediaReaderPdfTest, CountsUserPerceivedCharacters) {
    // "e" followed by a combining acute accent is one character.
    const QString accented = QStringLiteral("Cafe\u0301 noir");
    const QString path = pdfFixture("accent.pdf", {accented});
    const auto text = QCoro::waitFor(MediaReader::pdfText(url(path), 4));
    ASSERT_TRUE(text.has_value());
    // Everything after the first empty line, that is, the text without its page count heading.
    const QString body = text->section(QStringLiteral("\n\n"), 1);
    EXPECT_TRUE(body.endsWith(QStringLiteral("\n[... tronque a 4 caracteres ...]")))
        << body.toStdString();
    const QString kept = body.section(u'\n', 0, 0);
    // Extraction may return the accent joined to its letter or separate; composing it first makes
    // both forms compare equal.
    EXPECT_EQ(kept.normalized(QString::NormalizationForm_C), QStringLiteral("Café"));
}

TEST(MediaReaderPdfTest, NonPdfGivesNothing) {
    // Text under a PDF name, a missing file and a folder: each gives an empty result, not an error
    // text.
    EXPECT_FALSE(QCoro::waitFor(MediaReader::pdfText(url(textFile("notes.pdf")), 100)));
    EXPECT_FALSE(QCoro::waitFor(MediaReader::pdfText(url(fixturePath("absent.pdf")), 100)));
    EXPECT_FALSE(QCoro::waitFor(MediaReader::pdfText(url(folder()), 100)));
}

TEST(MediaReaderPdfTest, ReadsThroughASymbolicLink) {
    const QString link = fixturePath("lien.pdf");
    // QFile::link does not replace an existing file, so a leftover link would make the next step
    // fail.
    QFile::remove(link);
    ASSERT_TRUE(QFile::link(pdfFixture("cible.pdf", {"Lien"}), link));
    const auto text = QCoro::waitFor(MediaReader::pdfText(url(link), 100));
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->simplified(), "PDF, 1 page(s) Lien");
}

// ---------------------------------------------------------------------------------------------
// Files named from outside

namespace {

// Named pipes that a reader could wait on forever. A watcher thread opens the writing end
// whenever some reader has opened one, which both records the fault and releases the reader,
// so a faulty reader fails the test instead of hanging it.
class PipeTrap {
public:
    // The list of paths is complete before the thread starts and is not changed afterwards, so the
    // watcher reads it without a lock.
    explicit PipeTrap(const QStringList& names) {
        for (const QString& name : names) {
            const QString path = fixturePath(name);
            // mkfifo fails when the path already exists.
            QFile::remove(path);
            EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0) << name.toStdString();
            m_paths << QFile::encodeName(path);
        }
        m_watcher = std::thread([this] {
            while (!m_stop) {
                for (const QByteArray& path : m_paths) {
                    // Without a reader this fails at once (ENXIO).
                    const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                    if (fd < 0) continue;
                    // The open succeeds only while a reader holds the pipe. Closing it again gives
                    // that reader an end of file, so it can go on.
                    m_opened = true;
                    ::close(fd);
                }
                // Keeps the polling cheap. A reader blocked in open() stays there until a writer
                // comes, so the pause does not hide it.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~PipeTrap() {
        // The flag comes before the join, or the watcher would loop forever and the join would
        // never return. Destroying a thread that has not been joined would end the whole process.
        m_stop = true;
        m_watcher.join();
    }
    // The watcher holds `this`, so the object must stay where it was built.
    PipeTrap(const PipeTrap&) = delete;
    PipeTrap& operator=(const PipeTrap&) = delete;

    // Whether any reader opened one of the pipes so far.
    [[nodiscard]] bool opened() const { return m_opened; }

private:
    QList<QByteArray> m_paths;
    // Both flags cross threads: the test sets this one for the watcher, and the watcher sets
    // m_opened for the test.
    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_opened = false;
    std::thread m_watcher;
};

} // namespace

TEST(MediaReaderFileTest, NamedPipesAreNeverOpened) {
    // One pipe for each way of reading, made before the first call. The extensions matter, since a
    // picture, a HEIC photo, a document, a film and a sound may each take another path to the
    // file.
    PipeTrap trap({"pipe.png", "pipe.heic", "pipe.pdf", "pipe.mp4", "pipe.wav"});
    EXPECT_FALSE(QCoro::waitFor(MediaReader::imagePayload(url(fixturePath("pipe.png")), 512)));
    EXPECT_FALSE(QCoro::waitFor(MediaReader::imagePayload(url(fixturePath("pipe.heic")), 512)));
    EXPECT_FALSE(QCoro::waitFor(MediaReader::pdfText(url(fixturePath("pipe.pdf")), 100)));
    EXPECT_FALSE(QCoro::waitFor(MediaReader::videoFacts(url(fixturePath("pipe.mp4")), true)));
    EXPECT_TRUE(
        QCoro::waitFor(MediaReader::videoFrames(url(fixturePath("pipe.mp4")), 2, 64)).isEmpty());
    EXPECT_FALSE(QCoro::waitFor(MediaReader::frame(0, url(fixturePath("pipe.mp4")), 64)));
    EXPECT_FALSE(QCoro::waitFor(MediaReader::audioWavPayload(url(fixturePath("pipe.wav")))));
    // The empty results above are not enough: a reader that opened a pipe and was released by the
    // trap would also return nothing. This tells a refusal from a failed read.
    EXPECT_FALSE(trap.opened());
}

TEST(MediaReaderFileTest, RegularFilesOnly) {
    // Creates the pipe that the "named pipe" row points to, so it must come before the table is
    // used.
    PipeTrap trap({"fifo"});
    const struct {
        const char* name;
        QString path;
        bool regular;
    } cases[] = {
        {"text file", textFile("plain.txt"), true},
        {"folder", folder(), false},
        {"missing", fixturePath("absent"), false},
        {"named pipe", fixturePath("fifo"), false},
        {"device", "/dev/null", false},
        {"empty name", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MediaTools::isRegularFile(c.path), c.regular) << c.name;
        // The reading call has to make the same choice as the test above it. "/dev/null" could be
        // opened and read, yet it is refused because it is a device.
        EXPECT_EQ(MediaTools::readRegularFile(c.path).has_value(), c.regular) << c.name;
    }
    // Compares the whole content; an absent result is unequal as well.
    EXPECT_EQ(MediaTools::readRegularFile(textFile("plain.txt")), "ceci n'est pas un media\n");
    EXPECT_FALSE(trap.opened());
}

// ---------------------------------------------------------------------------------------------
// Video

TEST(MediaReaderVideoTest, FramesAtSliceCentres) {
    // 3.3 s: its slice centres fall between the media clock's ticks and are reported as
    // computed.
    const QString longerClip = ffmpegFixture(
        "clip33.mp4", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=10:duration=3.3"},
        {"-c:v", "libx264", "-pix_fmt", "yuv420p"});
    // The film is cut into equal slices and each time is the middle of one. Asked for 8 pictures,
    // 3.2 s gives four slices of 0.8 s with centres at 0.4, 1.2, 2.0 and 2.8; 3.3 s gives slices
    // of 0.825 s, the first centred at 0.4125. A count of zero is treated as one, at 1.6.
    const struct {
        const char* name;
        QString clip;
        int count;
        QList<double> times;
    } cases[] = {
        {"more asked than seconds", silentClip(), 8, {0.4, 1.2, 2.0, 2.8}},
        {"two", silentClip(), 2, {0.8, 2.4}},
        {"none asked gives one", silentClip(), 0, {1.6}},
        {"centres between ticks", longerClip, 8, {0.4125, 1.2375, 2.0625, 2.8875}},
    };
    for (const auto& c : cases) {
        const auto frames = QCoro::waitFor(MediaReader::videoFrames(url(c.clip), c.count, 160));
        ASSERT_EQ(frames.size(), c.times.size()) << c.name;
        for (qsizetype i = 0; i < frames.size(); ++i) {
            // Far tighter than the 0.1 s between pictures, so a time moved to the nearest picture
            // would fail.
            EXPECT_NEAR(frames[i].seconds, c.times[i], 1e-9) << c.name;
            EXPECT_EQ(decodeBase64(frames[i].base64).size(), QSize(160, 120)) << c.name;
            // The picture at that time, whatever order the pictures were decoded in.
            EXPECT_EQ(frames[i].base64,
                      QCoro::waitFor(MediaReader::frame(c.times[i], url(c.clip), 160)))
                << c.name << " " << i;
        }
    }
}

TEST(MediaReaderVideoTest, UnreadableFilesGiveNothing) {
    // The still picture is valid, and media tools can open such a file as a film of one frame; it
    // must still give no frames, facts or sound.
    for (const QString& path : {textFile("notes.mp4"), fixturePath("absent.mp4"),
                                savedImage("still.png", {64, 48}, "PNG")}) {
        EXPECT_TRUE(QCoro::waitFor(MediaReader::videoFrames(url(path), 4, 256)).isEmpty())
            << path.toStdString();
        EXPECT_FALSE(QCoro::waitFor(MediaReader::videoFacts(url(path), true)).has_value())
            << path.toStdString();
        EXPECT_FALSE(QCoro::waitFor(MediaReader::audioWavPayload(url(path))).has_value())
            << path.toStdString();
    }
    EXPECT_FALSE(QCoro::waitFor(MediaReader::frame(1, url(textFile("x.mov")), 256)).has_value());
}

TEST(MediaReaderVideoTest, FactsOfVideoSoundAndRotatedFiles) {
    const struct {
        const char* name;
        std::function<QString()> make;
        const char* summary;
        int width, height;
        // Absent for a file without pictures, whose facts must then come without a frame.
        std::optional<QSize> frame; // the frame taken at half the duration
    } cases[] = {
        {"video with sound", clipWithSound, "Duree : 2 s · Definition : 640×360 · 30 i/s", 640, 360,
         QSize(640, 360)},
        {"sound only", [] { return toneFile("tone5.wav", 5); }, "Duree : 5 s", 0, 0, {}},
        // Facts give the stored size; the frame comes out upright.
        {"rotated", rotatedClip, "Duree : 3 s · Definition : 320×240 · 10 i/s", 320, 240,
         QSize(240, 320)},
    };
    for (const auto& c : cases) {
        const auto facts = QCoro::waitFor(MediaReader::videoFacts(url(c.make()), true));
        ASSERT_TRUE(facts.has_value()) << c.name;
        EXPECT_EQ(facts->summary(), QString::fromUtf8(c.summary)) << c.name;
        EXPECT_EQ(facts->width, c.width) << c.name;
        EXPECT_EQ(facts->height, c.height) << c.name;
        // Fatal, because the next line reads the frame whenever one is expected.
        ASSERT_EQ(facts->frameBase64.has_value(), c.frame.has_value()) << c.name;
        if (c.frame) EXPECT_EQ(decodeBase64(*facts->frameBase64).size(), *c.frame) << c.name;
    }
    // The second argument asks for the frame. Without it the facts are still complete: 32 pictures
    // at 10 per second make 3.2 s.
    const auto withoutFrame = QCoro::waitFor(MediaReader::videoFacts(url(silentClip()), false));
    ASSERT_TRUE(withoutFrame.has_value());
    EXPECT_DOUBLE_EQ(withoutFrame->duration, 3.2);
    EXPECT_DOUBLE_EQ(withoutFrame->fps, 10);
    EXPECT_FALSE(withoutFrame->frameBase64.has_value());
}

TEST(MediaReaderVideoTest, LargeFrameFitsWithinBound) {
    const QString big =
        ffmpegFixture("big.mp4", {"-f", "lavfi", "-i", "testsrc=size=1920x1080:rate=5:duration=1"},
                      {"-c:v", "libx264", "-pix_fmt", "yuv420p"});
    const auto facts = QCoro::waitFor(MediaReader::videoFacts(url(big), true));
    ASSERT_TRUE(facts && facts->frameBase64);
    // videoFacts takes no bound from its caller, yet its frame is limited: 1920×1080 is reduced to
    // a width of 1024, and 1080 × 1024 / 1920 = 576.
    EXPECT_EQ(decodeBase64(*facts->frameBase64).size(), QSize(1024, 576));
    const auto one = QCoro::waitFor(MediaReader::frame(0.5, url(big), 480));
    ASSERT_TRUE(one.has_value());
    // Here the caller gives the bound: 480 is a quarter of 1920, so the height is 1080 / 4 = 270.
    EXPECT_EQ(decodeBase64(*one).size(), QSize(480, 270));
}

// ---------------------------------------------------------------------------------------------
// Sound

namespace {

// The fields start at zero, so a file that lacks one of the two chunks still parses but fails the
// comparisons made by the tests.
struct WavFormat {
    int audioFormat = 0;
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    qint64 dataBytes = 0;
};

// Reads the RIFF chunks of a WAV file.
std::optional<WavFormat> parseWav(const QByteArray& data) {
    // The file header takes 12 bytes: "RIFF", a four-byte length that is not looked at, and
    // "WAVE".
    if (data.size() < 12 || !data.startsWith("RIFF") || data.mid(8, 4) != "WAVE")
        return std::nullopt;
    // Reads a little-endian number by starting from its last byte. The bytes 80 3E give 3E first,
    // then 3E80, which is 16000.
    auto le = [&](qsizetype at, int bytes) {
        quint32 value = 0;
        for (int i = bytes - 1; i >= 0; --i)
            value = (value << 8) | quint8(data[at + i]);
        return value;
    };
    WavFormat format;
    // Each turn needs a whole chunk header of 8 bytes: a four-letter name and a length.
    for (qsizetype at = 12; at + 8 <= data.size();) {
        const QByteArray id = data.mid(at, 4);
        const quint32 size = le(at + 4, 4);
        // The content starts 8 bytes after the chunk's name: format, channels and sample rate come
        // in a row, then six bytes for byte rate and block size are passed over to reach the bits
        // per sample at 22.
        if (id == "fmt ") {
            format.audioFormat = int(le(at + 8, 2));
            format.channels = int(le(at + 10, 2));
            format.sampleRate = int(le(at + 12, 4));
            format.bitsPerSample = int(le(at + 22, 2));
        } else if (id == "data") {
            // The length written in the header, so the duration checks also show that the header
            // was completed with the real size.
            format.dataBytes = size;
        }
        // Chunks are padded to an even length and the pad byte is not part of the size: a size of
        // 5 moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size % 2);
    }
    return format;
}

} // namespace

struct AudioCase {
    const char* name;
    std::function<QString()> make;
    double maxSeconds;
    double start;
    std::optional<QString> note; // absent when no clip is expected
    // Length the returned clip must have, in seconds; not used when no clip is expected.
    double clipSeconds;
};

void PrintTo(const AudioCase& c, std::ostream* out) {
    *out << c.name;
}

class AudioPayloadTest : public testing::TestWithParam<AudioCase> {};

TEST_P(AudioPayloadTest, SixteenKilohertzMonoClipWithNote) {
    const AudioCase& c = GetParam();
    const QString path = c.make();
    const auto before = scratchFiles();
    const auto payload =
        QCoro::waitFor(MediaReader::audioWavPayload(url(path), c.maxSeconds, c.start));
    // Checked before the early return, so calls that give nothing must clean up as well.
    EXPECT_EQ(scratchFiles(), before) << "scratch audio left behind";
    if (!c.note) {
        EXPECT_FALSE(payload.has_value());
        return;
    }
    ASSERT_TRUE(payload.has_value());
    EXPECT_EQ(payload->note, *c.note);
    const auto wav = parseWav(QByteArray::fromBase64(payload->base64.toLatin1()));
    ASSERT_TRUE(wav.has_value());
    // 1 is the WAV code for plain PCM, the encoding the byte count below relies on.
    EXPECT_EQ(wav->audioFormat, 1);
    EXPECT_EQ(wav->channels, 1);
    EXPECT_EQ(wav->sampleRate, 16000);
    EXPECT_EQ(wav->bitsPerSample, 16);
    // 16000 samples of 2 bytes on one channel make 32000 bytes per second, so 90 s is 2880000
    // bytes. The tolerance of 0.05 s is 1600 bytes.
    EXPECT_NEAR(wav->dataBytes / 32000.0, c.clipSeconds, 0.05);
}

// The note says "complete" only when the clip covers the whole track. Starting at 60 in a track of
// 90 s leaves 30 s, less than the 150 allowed, and the note gives both 30 s and the full length.
// The window of 12.5 s is shown as 12 but really lasts 12.5. A start at or past the end gives no
// clip, and neither does a film without sound.
INSTANTIATE_TEST_SUITE_P(
    Cases, AudioPayloadTest,
    testing::Values(
        AudioCase{"WholeTrack", [] { return toneFile("tone90.wav", 90); }, 150, 0,
                  QStringLiteral("bande-son complete (1 min 30)"), 90},
        AudioCase{"FirstSecondsOfLongTrack", [] { return toneFile("tone600.wav", 600); }, 150, 0,
                  QStringLiteral("bande-son (les 150 premieres secondes sur 10 min 00)"), 150},
        AudioCase{"FromAStart", [] { return toneFile("tone90.wav", 90); }, 150, 60,
                  QStringLiteral("bande-son (les 30 premieres secondes sur 1 min 30)"), 30},
        AudioCase{"ShortWindow", [] { return toneFile("tone90.wav", 90); }, 12.5, 40,
                  QStringLiteral("bande-son (les 12 premieres secondes sur 1 min 30)"), 12.5},
        AudioCase{"SoundOfAVideo", clipWithSound, 150, 0,
                  QStringLiteral("bande-son complete (2 s)"), 2},
        AudioCase{"StartAtTheEnd", [] { return toneFile("tone90.wav", 90); }, 150, 90, std::nullopt,
                  0},
        AudioCase{"StartPastTheEnd", [] { return toneFile("tone90.wav", 90); }, 150, 120,
                  std::nullopt, 0},
        AudioCase{"SilentVideo", silentClip, 150, 0, std::nullopt, 0}),
    [](const testing::TestParamInfo<AudioCase>& info) { return info.param.name; });

TEST(MediaReaderAudioTest, SpeechIsResampled) {
    const QString speech = speechFile();
    // The spoken sentence has no length fixed in the test, so the expected duration is read from
    // the file itself, which also shows that the facts work for sound alone.
    const auto facts = QCoro::waitFor(MediaReader::videoFacts(url(speech), false));
    ASSERT_TRUE(facts.has_value());
    const auto payload = QCoro::waitFor(MediaReader::audioWavPayload(url(speech)));
    ASSERT_TRUE(payload.has_value());
    EXPECT_EQ(
        payload->note,
        QStringLiteral("bande-son complete (%1)").arg(MediaReader::durationLabel(facts->duration)));
    const auto wav = parseWav(QByteArray::fromBase64(payload->base64.toLatin1()));
    ASSERT_TRUE(wav.has_value());
    EXPECT_EQ(wav->sampleRate, 16000);
    EXPECT_EQ(wav->channels, 1);
    EXPECT_NEAR(wav->dataBytes / 32000.0, facts->duration, 0.05);
    EXPECT_TRUE(scratchFiles().isEmpty());
}
