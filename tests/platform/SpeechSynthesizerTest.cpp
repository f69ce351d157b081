#include "platform/SpeechSynthesizer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

namespace {

// The length of a WAV file from its header's byte rate and its data size.
double wavSeconds(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return -1;
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 44 || !bytes.startsWith("RIFF")) return -1;
    const auto byteRate = qFromLittleEndian<quint32>(bytes.constData() + 28);
    return byteRate == 0 ? -1 : double(bytes.size() - 44) / byteRate;
}

} // namespace

TEST(SpeechSynthesizerTest, SpeaksWithTheSilenceInside) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString plain = folder.filePath("plain.wav");
    const QString paused = folder.filePath("paused.wav");

    ASSERT_TRUE(QCoro::waitFor(SpeechSynthesizer::speakToWav("Le projet commence bien.", plain)));
    ASSERT_TRUE(QCoro::waitFor(SpeechSynthesizer::speakToWav(
        "Le projet commence bien. " + SpeechSynthesizer::silence(3000) + " Fin.", paused)));

    EXPECT_GT(wavSeconds(plain), 0.5);
    // The markup is heard as a pause, never spoken as words.
    EXPECT_GT(wavSeconds(paused), wavSeconds(plain) + 2.9);
}

// The synthesizer ends with status 0 also when it could not write: nothing written is a failure.
TEST(SpeechSynthesizerTest, FailsWhenNothingIsWritten) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString unwritable = folder.filePath("absent/voix.wav");
    EXPECT_FALSE(QCoro::waitFor(SpeechSynthesizer::speakToWav("Bonjour.", unwritable)));
    EXPECT_FALSE(QFileInfo::exists(unwritable));
}

// A file left by an earlier run is never taken for the new one's.
TEST(SpeechSynthesizerTest, AFailedRunLeavesNoOldFile) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath("voix.wav");
    ASSERT_TRUE(QCoro::waitFor(SpeechSynthesizer::speakToWav("Bonjour.", path)));

    QTemporaryDir emptyBin;
    ASSERT_TRUE(emptyBin.isValid());
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(emptyBin.path()));
    const bool spoken = QCoro::waitFor(SpeechSynthesizer::speakToWav("Bonjour.", path));
    qputenv("PATH", savedPath);

    EXPECT_FALSE(spoken);
    EXPECT_FALSE(QFileInfo::exists(path));
}
