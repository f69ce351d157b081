/*
 * Checks the mail settings: the on switch and address kept in QSettings, the password kept in
 * KeychainStore, and the server names derived from the address. configure() combines the first
 * three, while serveurIMAP and serveurSMTP derive a host and port unless an environment variable
 * supplies another. Settings, keychain item and environment outlive a test, so the fixture and the
 * last test clear what they use.
 */
#include "store/CourrielReglages.h"

#include "store/KeychainStore.h"

#include <QSettings>
#include <gtest/gtest.h>

namespace {

using namespace CourrielReglages;

class CourrielReglagesTest : public testing::Test {
protected:
    // Both stores are emptied first, since values left by an earlier run would make configure()
    // true too soon.
    void SetUp() override {
        QSettings().clear();
        KeychainStore::deleteItem(serviceMotDePasse);
    }
    void TearDown() override { KeychainStore::deleteItem(serviceMotDePasse); }
};

TEST_F(CourrielReglagesTest, ConfigureDemandeLInterrupteurLAdresseEtLeMotDePasse) {
    EXPECT_FALSE(actif());
    EXPECT_FALSE(configure());
    QSettings().setValue(cleAdresse, QStringLiteral("moi@example.org"));
    setMotDePasse(QStringLiteral("abcd efgh"));
    EXPECT_FALSE(configure()) << "switch off";
    QSettings().setValue(cleActif, true);
    EXPECT_TRUE(configure());
    QSettings().setValue(cleAdresse, QString());
    EXPECT_FALSE(configure()) << "no address";
}

TEST_F(CourrielReglagesTest, InterrupteurLuCommeTexteApresRedemarrage) {
    // The switch counts as on for a Boolean or its text form, which is how a value can come back
    // from a settings file; 1 does not, though QVariant would convert it to true.
    QSettings().setValue(cleActif, QStringLiteral("true"));
    EXPECT_TRUE(actif());
    QSettings().setValue(cleActif, 1);
    EXPECT_FALSE(actif()) << "a number is not a Boolean";
}

TEST_F(CourrielReglagesTest, MotDePasseSansEspacesEtEffacement) {
    // Blanks are removed inside the password as well as at its ends, including the no-break space
    // U+00A0.
    setMotDePasse(QStringLiteral(" abcd\tefgh\u00A0ijkl\nmnop "));
    EXPECT_EQ(KeychainStore::get(serviceMotDePasse), QStringLiteral("abcdefghijklmnop"));
    // Nothing is left once the blanks are gone, and an empty password removes the stored item.
    setMotDePasse(QStringLiteral(" \t\n"));
    EXPECT_FALSE(KeychainStore::get(serviceMotDePasse));
    setMotDePasse(QString()); // removing a missing item is no error
    EXPECT_FALSE(KeychainStore::get(serviceMotDePasse));
}

struct CasHote {
    const char* nom;
    const char* adresse;
    const char* imap;
    const char* smtp;
};

void PrintTo(const CasHote& c, std::ostream* os) { *os << c.nom; }

class HoteServeur : public testing::TestWithParam<CasHote> {};

TEST_P(HoteServeur, DeriveDeLAdresse) {
    const QString adresse = QString::fromUtf8(GetParam().adresse);
    EXPECT_EQ(imapHote(adresse), QString::fromUtf8(GetParam().imap));
    EXPECT_EQ(smtpHote(adresse), QString::fromUtf8(GetParam().smtp));
}

INSTANTIATE_TEST_SUITE_P(
    Cas, HoteServeur,
    testing::Values(
        CasHote{"domaineOrdinaire", "moi@Example.ORG", "imap.Example.ORG", "smtp.Example.ORG"},
        CasHote{"googleSansCasse", "Moi@GMail.com", "imap.gmail.com", "smtp.gmail.com"},
        CasHote{"googleAncien", "moi@googlemail.com", "imap.gmail.com", "smtp.gmail.com"},
        CasHote{"sansArobase", "moi", "imap.moi", "smtp.moi"},
        CasHote{"vide", "", "imap.", "smtp."},
        CasHote{"arobaseFinal", "moi@", "imap.moi", "smtp.moi"},
        CasHote{"plusieursArobases", "a@b@c.org", "imap.c.org", "smtp.c.org"}),
    [](const testing::TestParamInfo<CasHote>& info) { return std::string(info.param.nom); });

TEST_F(CourrielReglagesTest, LesServeursDeTestSuiventLEnvironnement) {
    qunsetenv("KORVU_IMAP_URL");
    EXPECT_EQ(serveurIMAP(QStringLiteral("a@b.org")).hote, QStringLiteral("imap.b.org"));
    EXPECT_EQ(serveurIMAP(QStringLiteral("a@b.org")).port, 993);
    EXPECT_EQ(serveurSMTP(QStringLiteral("a@b.org")).port, 465);
    qputenv("KORVU_IMAP_URL", "imaps://127.0.0.1:10993");
    qputenv("KORVU_SMTP_URL", "http://127.0.0.1:10465"); // wrong scheme: ignored
    EXPECT_EQ(serveurIMAP(QStringLiteral("a@b.org")).hote, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(serveurIMAP(QStringLiteral("a@b.org")).port, 10993);
    EXPECT_EQ(serveurSMTP(QStringLiteral("a@b.org")).hote, QStringLiteral("smtp.b.org"));
    qunsetenv("KORVU_IMAP_URL");
    qunsetenv("KORVU_SMTP_URL");
}

} // namespace
