#include "models/HttpStream.h"

#include "models/ModelTestSupport.h"
#include "support/Waiting.h"

#include <QCoreApplication>

namespace {

using S = ModelStandin;

QCoro::Task<> waitOnce(HttpStream* stream, int* resumed) {
    co_await stream->moreDataOrEnd();
    ++*resumed;
}

} // namespace

using HttpStreamTest = LocalModelServerTest;

// A piece of the answer arrives and the stream is stopped before the waiting reader runs again
// (Escape during a streamed answer): two changes are posted to one wait. The reader resumes
// once, and the second change does not run on the wait that is over.
TEST_F(HttpStreamTest, AStopJustAfterAPieceArrivedResumesTheWaitOnce) {
    // The first line at once, the next ones a second apart: the stop lands long before them.
    QList<QByteArray> lines;
    for (int i = 0; i < 10; ++i)
        lines.append(S::tokenLine(QString::number(i)));
    StandinResponse reply = S::stream(lines, 1000);
    reply.pieces[0].delayMs = 0;
    models.queueChat(reply);

    const QUrl url(QStringLiteral("http://") + server.hostAndPort() + QStringLiteral("/api/chat"));
    HttpStream::Ptr stream =
        HttpStream::post(url, {{"Content-Type", "application/json"}},
                         R"({"model":"gemma4:12b","messages":[],"stream":true})", 60'000, 60'000);
    // The stop, as the first change of the stream arrives.
    HttpStream* raw = stream.get();
    QObject::connect(raw, &HttpStream::changed, raw, [raw] { raw->abort(); });

    int resumed = 0;
    QCoro::Task<> waiting = waitOnce(raw, &resumed);
    ASSERT_TRUE(TestWait::until([&] { return resumed > 0; }));
    // Whatever was posted for the wait runs now.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(resumed, 1);
    EXPECT_TRUE(raw->isFinished());
    EXPECT_EQ(raw->error(), QNetworkReply::OperationCanceledError);
}
