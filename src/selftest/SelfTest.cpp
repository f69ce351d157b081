#include "selftest/SelfTest.h"

#include "platform/PreviewServer.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QTimer>
#include <cstdio>

namespace {

int checks = 0;
int failures = 0;

void printLine(const QString& text) {
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

// The groups that need the event loop, one after another, then the totals.
QCoro::Task<> runAwaitedGroups(bool live) {
    (void)live; // the live agent group joins with the conversation engine
    PreviewServer::shared().stopAll();
    printLine(QStringLiteral("\n%1/%2 verifications passees.").arg(checks - failures).arg(checks));
    QCoreApplication::exit(failures == 0 ? 0 : 1);
    co_return;
}

} // namespace

int SelfTest::run(bool live) {
    printLine(QStringLiteral("Korvu \u2014 auto-test\n"));
    // The synchronous groups run here, before the event loop.
    QTimer::singleShot(0, qApp, [live] { runAwaitedGroups(live); });
    return QCoreApplication::exec();
}

void SelfTest::expect(bool condition, const QString& label, const QString& detail) {
    ++checks;
    if (condition) {
        printLine(QStringLiteral("  ok   ") + label);
        return;
    }
    ++failures;
    printLine(QStringLiteral("  FAIL ") + label +
              (detail.isEmpty() ? QString() : QStringLiteral(" \u2014 ") + detail));
}
