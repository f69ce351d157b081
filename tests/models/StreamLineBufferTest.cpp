/*
 * Checks that StreamLineBuffer cuts a byte stream into the same lines wherever the reads fall.
 * linesOf plays the reader: it feeds a body piece by piece, drains the complete lines after each
 * piece and takes the unterminated rest at the end. A second test fills the buffer from a device
 * and completes a half line with a later append.
 */
#include "models/StreamLineBuffer.h"

#include <QBuffer>
#include <gtest/gtest.h>

namespace {

// Feeds `body` in pieces of `step` bytes, with or without announcing the bytes still to come,
// and collects every complete line, then the rest.
QList<QByteArray> linesOf(const QByteArray& body, qsizetype step, bool announced = false) {
    StreamLineBuffer buffer;
    QList<QByteArray> lines;
    for (qsizetype at = 0; at < body.size(); at += step) {
        const QByteArrayView piece =
            QByteArrayView(body).sliced(at, std::min(step, body.size() - at));
        // The count still to come includes the piece about to be appended, so it is announced
        // first; on the last piece it equals that piece's size.
        if (announced) buffer.expect(body.size() - at);
        buffer.append(piece);
        while (const auto line = buffer.nextLine())
            lines << line->toByteArray();
    }
    if (!buffer.rest().isEmpty()) lines << buffer.rest().toByteArray();
    return lines;
}

TEST(StreamLineBufferTest, SplitsLinesWhereverTheReadsFall) {
    const struct {
        const char* name;
        QByteArray body;
        QList<QByteArray> lines;
    } cases[] = {
        {"plain", "un\ndeux\n", {"un", "deux"}},
        {"carriage returns", "un\r\ndeux\r\n", {"un", "deux"}},
        {"empty lines kept", "\n\nx\n", {"", "", "x"}},
        {"unterminated rest", "un\ndeux", {"un", "deux"}},
        {"rest with carriage return", "un\r", {"un"}},
        {"long line among short ones",
         "a\n" + QByteArray(5000, 'z') + "\nb\n",
         {"a", QByteArray(5000, 'z'), "b"}},
    };
    // With reads of 3, "un\r\ndeux\r\n" arrives as "un\r", "\nde", "ux\r" and "\n": the carriage
    // return and its line feed come in separate pieces and still count as one line end.
    for (const auto& c : cases)
        for (qsizetype step : {1, 2, 3, 7, 64, 100000})
            for (bool announced : {false, true})
                EXPECT_EQ(linesOf(c.body, step, announced), c.lines)
                    << c.name << ", reads of " << step << (announced ? ", announced" : "");
}

TEST(StreamLineBufferTest, FillsFromADeviceInOneRead) {
    QByteArray data = "premiere\nseconde\ntroisi";
    QBuffer device(&data);
    ASSERT_TRUE(device.open(QIODevice::ReadOnly));
    StreamLineBuffer buffer;
    ASSERT_TRUE(buffer.fill(&device));
    EXPECT_EQ(device.bytesAvailable(), 0);
    EXPECT_EQ(buffer.nextLine(), QByteArrayView("premiere"));
    EXPECT_EQ(buffer.nextLine(), QByteArrayView("seconde"));
    EXPECT_FALSE(buffer.nextLine());
    // The 6 bytes are troisi, which wait until a line feed completes them.
    EXPECT_EQ(buffer.pendingSize(), 6);

    buffer.append("eme\n");
    EXPECT_EQ(buffer.nextLine(), QByteArrayView("troisieme"));
    EXPECT_EQ(buffer.pendingSize(), 0);
}

} // namespace
