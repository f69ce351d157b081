#pragma once

#include "fixtures/ModelStandin.h"
#include "fixtures/StandinServer.h"
#include "store/CourrielReglages.h"
#include "store/KeychainStore.h"

#include <QJsonArray>
#include <QSettings>
#include <gtest/gtest.h>

inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

/// A configured mail account (switch, address, password in the Secret Service) and the
/// stand-in model server that OLLAMA_HOST points at.
class EnvironnementCourriel : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(serveurModele.listen());
        qputenv("OLLAMA_HOST", serveurModele.hostAndPort().toUtf8());
        QSettings().clear();
        configurer(QStringLiteral("moi@example.org"), QStringLiteral("secret"));
    }
    void TearDown() override {
        qunsetenv("OLLAMA_HOST");
        KeychainStore::deleteItem(CourrielReglages::serviceMotDePasse);
    }

    static void configurer(const QString& adresse, const QString& motDePasse) {
        QSettings().setValue(CourrielReglages::cleActif, true);
        QSettings().setValue(CourrielReglages::cleAdresse, adresse);
        ASSERT_TRUE(KeychainStore::set(motDePasse, CourrielReglages::serviceMotDePasse));
    }
    /// The model answers the next chat request with this content.
    void repondre(const QString& contenu) { modele.queueChat(ModelStandin::onceReply(contenu)); }
    /// The model fails the next chat request.
    void echouer() { modele.queueChat(ModelStandin::errorReply(500, QStringLiteral("panne"))); }
    [[nodiscard]] qsizetype appelsModele() const {
        return serveurModele.requests(QStringLiteral("/api/chat")).size();
    }
    /// The prompt of the n-th chat request.
    [[nodiscard]] QString prompt(qsizetype n) const {
        const QJsonObject corps = serveurModele.requests(QStringLiteral("/api/chat")).at(n).json();
        return corps.value(QLatin1String("messages"))
            .toArray()
            .first()
            .toObject()
            .value(QLatin1String("content"))
            .toString();
    }

    StandinServer serveurModele;
    ModelStandin modele{serveurModele};
};
