/*
 * Runs an agent turn that gets stuck on the local model, switches to a cloud model and is refused
 * by the relay. The fixture first prepares all that the switch needs: a trusted certificate, a TLS
 * server, its address in the settings, a session token in the keychain and a cloud model in the
 * list. The test then counts the chats on each side and reads the notes, the statuses and the last
 * message.
 */
#include "AgentTurnSupport.h"
#include "fixtures/TestCertificate.h"
#include "models/OllamaClient.h"
#include "store/KeychainStore.h"

#include <QSettings>

namespace {

const QString accountService = QStringLiteral("com.korvu.account");

// A signed-in user: cloud models go through the account server's relay, a stand-in on TLS.
class CloudEscalationTest : public AgentTurnTest {
protected:
    // The order counts: the server has an address to save only once it listens, and the status is
    // checked last, when the address, the token and the model are all in place.
    void SetUp() override {
        ASSERT_TRUE(TestCertificate::shared().isValid());
        TestCertificate::trustInProcess();
        AgentTurnTest::SetUp();
        ASSERT_TRUE(account.listenTls(TestCertificate::shared()));
        QSettings().setValue("korvuServerURL", account.baseUrl().toString());
        ASSERT_TRUE(KeychainStore::set(QStringLiteral("jeton-de-session"), accountService));
        models.addModel(QStringLiteral("glm-5.3:cloud"), {"completion", "tools"}, 32768);
        ASSERT_TRUE(run(OllamaClient::shared().checkStatus()));
    }
    // Settings and keychain entries outlive the fixture object. gtest calls this even after a
    // failed ASSERT in SetUp, so a half-made setup is removed too.
    void TearDown() override {
        KeychainStore::deleteItem(accountService);
        QSettings().remove("korvuServerURL");
        AgentTurnTest::TearDown();
    }

    StandinServer account;
};

// After the switch, the relay says it does not offer the model: no retry, the turn ends on
// the warning.
TEST_F(CloudEscalationTest, AModelTheRelayDoesNotOfferIsNotRetried) {
    // Three streams holding nothing but done() are what the turn takes for being stuck; they are
    // the three local chats counted below.
    for (int i = 0; i < 3; ++i)
        models.queueChat(ModelStandin::stream({done()}));
    account.route("POST", QStringLiteral("/api/cloud/chat"),
                  ModelStandin::errorReply(404, QStringLiteral("unknown model")));
    sendAndWait(QStringLiteral("fais une page"), ChatMode::agent);

    EXPECT_EQ(streamedChats().size(), 3);
    EXPECT_EQ(account.requests(QStringLiteral("/api/cloud/chat")).size(), 1);
    EXPECT_TRUE(notes().contains(
        QStringLiteral("Blocage detecte — passage sur glm-5.3:cloud pour finir la tache.")));
    EXPECT_EQ(engine->messages().last().content,
              QStringLiteral("\u26A0\uFE0E Korvu Cloud ne propose pas ce modele. Choisis un "
                             "modele propose dans la barre de saisie."));
    for (const QString& status : statuses)
        EXPECT_FALSE(status.startsWith(QStringLiteral("Erreur passagere"))) << status.toStdString();
}

} // namespace
