#include "selftest/SelfTest.h"

#include "agent/SkillLibrary.h"
#include "agent/ToolCatalogue.h"
#include "platform/PreviewServer.h"
#include "platform/TerminationSignals.h"
#include "platform/TrustedCertificates.h"
#include "selftest/SelfTestGroups.h"
#include "selftest/SelfTestLeftovers.h"
#include "selftest/SelfTestRoot.h"
#include "selftest/SelfTestSkills.h"
#include "store/KeychainStore.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>
#include <cstdio>

namespace {

int checks = 0;
int failures = 0;
// Set when the awaited groups have printed the totals: a run ended any other way failed.
bool finished = false;

void printTotals() {
    SelfTest::printLine(
        QStringLiteral("\n%1/%2 verifications passees.").arg(checks - failures).arg(checks));
}

// The groups that need the event loop, one after another, then the totals.
QCoro::Task<> runAwaitedGroups(bool live) {
    // Set even to an empty text, the variable names the account server to check.
    if (qEnvironmentVariableIsSet("KORVU_SERVER_URL"))
        co_await SelfTest::testCompte(qEnvironmentVariable("KORVU_SERVER_URL"));
    co_await SelfTest::testWorkspace();
    SelfTest::testConnecteurs();
    if (live) co_await SelfTest::testLiveAgent();
    PreviewServer::shared().stopAll();
    printTotals();
    finished = true;
    QCoreApplication::exit(failures == 0 ? 0 : 1);
}

} // namespace

int SelfTest::run(bool live) {
    // Read before the private root replaces the user's folders.
    const QString userSkills = SkillLibrary::skillsDir();
    // What runs killed before their end left (their private folder, their throw-away session in
    // the keyring) goes before this run makes its own.
    SelfTestLeftovers::removeFolders(QDir::tempPath());
    const SelfTestRoot root;
    if (!root.isValid()) {
        // Without a private root the checks would work on the user's own data: none runs.
        printLine(QStringLiteral("Korvu \u2014 auto-test\n"));
        expect(false, QStringLiteral("dossier de donnees prive pour l'auto-test"), root.error());
        printTotals();
        return 1;
    }
    // A termination signal while the keyring waits on its prompt (the event loop cannot quit
    // then) ends the run at once, its private folder removed.
    TerminationSignals::exitAtOnceWhenBlocked(
        [folder = root.path()] { QDir(folder).removeRecursively(); });
    SelfTestLeftovers::removeKeyringItems();
    // Nothing the checks or the agent they drive ask to open may reach the user's screen, in any
    // group: the switch stays on until the process ends.
    suppressExternalOpen = true;
    SelfTestSkills::provide(userSkills, SkillLibrary::skillsDir());
    // The servers a run is pointed at may use a certificate of their own authority (a test
    // deployment), which the run trusts like any OpenSSL program when SSL_CERT_FILE names it.
    TrustedCertificates::addFromEnvironment();
    // The keyring is the user's own, outside the private root: the run's items (the throw-away
    // account's session above all) live under an account of the run's, so that a run stopped
    // anywhere, even killed, leaves the user's session and secrets as they were.
    KeychainStore::useRunAccount(SelfTestLeftovers::ownPrefix() +
                                 QStringLiteral("%1").arg(QRandomGenerator::system()->generate64(),
                                                          16, 16, QLatin1Char('0')));
    printLine(QStringLiteral("Korvu \u2014 auto-test\n"));
    testParser();
    testBYOKRouting();
    QTimer::singleShot(0, qApp, [live] { runAwaitedGroups(live); });
    // Ended by the totals, or by a termination signal in the middle of a group.
    const int code = QCoreApplication::exec();
    KeychainStore::endRunAccount();
    TerminationSignals::exitAtOnceWhenBlocked({});
    return finished ? code : 1;
}

void SelfTest::printLine(const QString& text) {
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

QString SelfTest::oneLine(const QString& value) {
    // The breaks a terminal or a reader of the output takes for the end of a line.
    static const QRegularExpression breaks(
        QStringLiteral("[\\r\\n\\v\\f\\x{85}\\x{2028}\\x{2029}]+"));
    QStringList parts = value.split(breaks);
    parts.removeAll(QString());
    return parts.join(QStringLiteral(" | "));
}

void SelfTest::expect(bool condition, const QString& label, const QString& detail) {
    ++checks;
    if (condition) {
        printLine(QStringLiteral("  ok   ") + oneLine(label));
        return;
    }
    ++failures;
    // One line per check: a detail's own line breaks would read as group headers.
    const QString folded = oneLine(detail);
    printLine(QStringLiteral("  FAIL ") + oneLine(label) +
              (folded.isEmpty() ? QString() : QStringLiteral(" \u2014 ") + folded));
}

void SelfTest::skip(const QString& reason) {
    printLine(QStringLiteral("  skip ") + oneLine(reason));
}
