// The group "Routage cloud (compte puis cle BYOK)": where a chat request goes, the cloud error
// texts, the names models are shown under, and one secret through the keyring.
#include "models/AccountStore.h"
#include "models/HttpSupport.h"
#include "models/OllamaClient.h"
#include "models/OllamaError.h"
#include "selftest/SelfTestGroups.h"
#include "store/KeychainStore.h"

namespace {

using SelfTest::nil;
const QString joiner = QStringLiteral(", ");

// Dummy credentials: only their presence matters, they are never sent.
const QString sessionToken = QStringLiteral("jeton-autotest");
const QString secondToken = QStringLiteral("jeton-autotest-2");
const QString personalKey = QStringLiteral("cle-autotest");

// The :cloud suffix sets the first two names apart from the local third one, and the routes, names
// and choices checked below depend on that difference.
const QString flash = QStringLiteral("glm-5.3-flash:cloud");
const QString cime = QStringLiteral("glm-5.3:cloud");
const QString gemma = QStringLiteral("gemma4:12b");

// Token and key come in as arguments, so the cases below do not depend on whether an account or a
// key is set up on the machine.
OllamaClient::Route route(const QString& model, const std::optional<QString>& token,
                          const std::optional<QString>& key) {
    return OllamaClient::chatEndpoint(model, token, key);
}

// The name obtained serves as the detail, so a failure shows what the user would have seen.
void expectName(const QString& label, const QString& model, const QString& wanted) {
    const QString shown = OllamaClient::nomAffichage(model);
    SelfTest::expect(shown == wanted, label, shown);
}

// Goes through the cases in order of priority: account token, personal key alone, neither, and
// finally a local model that ignores both credentials.
void routeChecks() {
    using SelfTest::expect;
    const auto r1 = route(flash, sessionToken, std::nullopt);
    expect(r1.remote, QStringLiteral("compte connecte : modele cloud via le serveur Korvu"));
    // Built from the configured server base and not from a fixed address, so the check holds
    // whichever account server is in use.
    const QUrl relay =
        HttpSupport::appendPath(AccountStore::serverBase(), QStringLiteral("api/cloud/chat"));
    expect(r1.url == relay, QStringLiteral("endpoint serveur compte correct"), r1.url.toString());
    expect(r1.viaServer, QStringLiteral("compte connecte : c'est la voie du compte"));
    expect(r1.bearer == sessionToken, QStringLiteral("c'est le JETON de session qui autorise"),
           r1.bearer.value_or(nil));
    // On this route the suffix stays in the name sent, whereas the direct route below sends
    // glm-5.3-flash for the same model.
    expect(r1.wireModel == flash, QStringLiteral("le serveur retire lui-meme le suffixe :cloud"),
           r1.wireModel);
    // Both credentials are present here, the only way to see which one wins.
    expect(route(flash, secondToken, personalKey).viaServer,
           QStringLiteral("compte prioritaire sur la cle BYOK"));

    const auto r2 = route(flash, std::nullopt, personalKey);
    expect(r2.remote, QStringLiteral("modele cloud + cle : requete envoyee a Ollama Cloud"));
    const QString cloudChat =
        HttpSupport::appendPath(OllamaClient::cloudBaseURL(), QStringLiteral("api/chat"))
            .toString();
    expect(r2.url.toString() == cloudChat, QStringLiteral("endpoint cloud correct"), cloudChat);
    expect(r2.wireModel == QStringLiteral("glm-5.3-flash"),
           QStringLiteral("suffixe :cloud retire sur le fil"), r2.wireModel);

    // Without credentials the cloud name goes to the local daemon whole, suffix included.
    const auto r3 = route(flash, std::nullopt, std::nullopt);
    expect(!r3.remote, QStringLiteral("sans compte ni cle : le modele reste sur le daemon local"));
    expect(r3.wireModel == flash, QStringLiteral("sans cle : nom de modele intact"));

    // Both credentials are given on purpose: the kind of model must decide before they are looked
    // at.
    const auto r4 = route(gemma, sessionToken, personalKey);
    expect(!r4.remote, QStringLiteral("modele local : reste sur le daemon meme avec un compte"));
    expect(r4.wireModel == gemma, QStringLiteral("modele local : nom intact"), r4.wireModel);
}

void errorAndNameChecks() {
    using SelfTest::expect;
    // The comparisons are made in lower case, so the wording may change its capitals but not lose
    // the words. All three statuses must carry "korvu cloud"; 401 must also name the settings,
    // where the user can act.
    const QString e401 = OllamaClient::friendlyCloudHTTPError(401, QString());
    expect(e401.toLower().contains(QLatin1String("korvu cloud")) &&
               e401.toLower().contains(QLatin1String("reglages")),
           QStringLiteral("erreur 401 : sentinelle korvu cloud + ou aller"), e401);
    const QString e429 = OllamaClient::friendlyCloudHTTPError(429, QString());
    expect(e429.toLower().contains(QLatin1String("korvu cloud")),
           QStringLiteral("erreur 429 explique la limite de frequence"), e429);
    const QString e503 = OllamaClient::friendlyCloudHTTPError(503, QStringLiteral("boom"));
    expect(e503.toLower().contains(QLatin1String("korvu cloud")),
           QStringLiteral("erreur inconnue : sentinelle presente"), e503);

    expectName(QStringLiteral("glm flash cloud s'affiche Korvu Brisa"), flash,
               QStringLiteral("Korvu Brisa"));
    expectName(QStringLiteral("glm 5.3 cloud s'affiche Korvu Cime"), cime,
               QStringLiteral("Korvu Cime"));
    expectName(QStringLiteral("modele local : il garde son propre nom"), gemma, gemma);
    // This name has two colons: the size between them is kept and shown as 27B, and only the final
    // suffix disappears.
    expectName(QStringLiteral("gemma cloud s'affiche Korvu Socle"),
               QStringLiteral("gemma4:27b:cloud"), QStringLiteral("Korvu Socle 27B"));
    // Version 5.2 matches none of the named models, so the generic cloud name stands in for the
    // identifier.
    expectName(QStringLiteral("cloud inconnu : jamais d'identifiant technique"),
               QStringLiteral("glm-5.2:cloud"), QStringLiteral("Korvu Cloud"));
    expectName(QStringLiteral("modele inconnu : nom technique inchange"), QStringLiteral("qwen:7b"),
               QStringLiteral("qwen:7b"));
}

// Each list is written out here, so the results do not depend on the models installed. Most lists
// put cime before flash, the reverse of the menu order, so that an untouched input order would be
// noticed.
void choiceChecks() {
    using SelfTest::expect;
    const QString qwen = QStringLiteral("qwen:7b");
    // Of the two cloud models offered, only flash is proposed when no preference is given; cime
    // needs an explicit one, as checked further down.
    const QStringList proposed =
        OllamaClient::choixUtilisateur({gemma, cime, flash, qwen}, std::nullopt);
    expect(proposed == QStringList{flash},
           QStringLiteral("choix utilisateur : cloud flash, jamais de local"),
           proposed.join(joiner));
    // The label in the chooser is not the display name: nomAffichage() gives Korvu Brisa for this
    // same model.
    const QString label = OllamaClient::nomChoix(flash);
    expect(label == QStringLiteral("Korvu Cloud"), QStringLiteral("libelle du choix : cloud"),
           label);
    expect(OllamaClient::choixUtilisateur({gemma}, std::nullopt).isEmpty(),
           QStringLiteral("sans cloud disponible : aucune proposition"));
    // The preference replaces the default instead of joining it: the result is cime alone,
    // although flash is available too.
    const QStringList kept = OllamaClient::choixUtilisateur({gemma, cime, flash}, cime);
    expect(kept == QStringList{cime},
           QStringLiteral("prefere cloud : l'identifiant cloud historique est conserve"),
           kept.join(joiner));
    // A local preference does not count even when that model is in the list; the result is the
    // same as without a preference.
    expect(OllamaClient::choixUtilisateur({gemma, flash}, gemma) == QStringList{flash},
           QStringLiteral("prefere local ignore : le cloud prend le relais"));

    // The list starts with flash, so returning gemma shows that staying local outweighs the order
    // of the list. The next check uses the same list with a cloud name and must get flash.
    expect(OllamaClient::choixProche(QStringLiteral("gemma4:27b"), {flash, gemma}) == gemma,
           QStringLiteral("choixProche : un local absent reste local"));
    expect(OllamaClient::choixProche(cime, {flash, gemma}) == flash,
           QStringLiteral("choixProche : un cloud absent reste cloud"));
    // With nothing to choose from, the result is an empty optional and not the name asked for.
    expect(!OllamaClient::choixProche(qwen, {}),
           QStringLiteral("choixProche : liste vide, aucun repli"));

    const QString offline = OllamaError::offline(QString()).description();
    expect(!offline.toLower().contains(QLatin1String("ollama")),
           QStringLiteral("erreur daemon local : sans nom de moteur tiers"), offline);

    const QStringList tiers{flash, cime};
    const QStringList menu =
        OllamaClient::choixCloud({QStringLiteral("gemma3:12b"), gemma, cime, flash, qwen});
    expect(menu == tiers, QStringLiteral("menu complet : Brisa puis Cime, aucun local"),
           menu.join(joiner));
    // The flash name also starts with glm-5.3, so a test on that beginning alone would wrongly
    // accept it.
    expect(OllamaClient::estCime(cime) && !OllamaClient::estCime(flash) &&
               !OllamaClient::estCime(gemma),
           QStringLiteral("estCime : glm-5.3 sans flash uniquement"));
    // The cloud suffix is not enough to belong to the catalogue: the last name carries it and must
    // still be refused.
    expect(OllamaClient::estKorvu(flash) && OllamaClient::estKorvu(cime) &&
               !OllamaClient::estKorvu(gemma) &&
               !OllamaClient::estKorvu(QStringLiteral("qwen3-coder:cloud")),
           QStringLiteral("estKorvu : seuls Brisa et Cime restent dans le catalogue"));
    const QStringList ordered = OllamaClient::choixCloud({gemma, cime, flash});
    expect(ordered == tiers, QStringLiteral("choixCloud : Brisa avant Cime, locaux exclus"),
           ordered.join(joiner));
    // These names end in -cloud within the tag, a second way of marking a cloud model, and must be
    // filtered out just the same.
    const QStringList others = OllamaClient::choixCloud(
        {QStringLiteral("gpt-oss:120b-cloud"), QStringLiteral("deepseek-v3.1:671b-cloud"), cime,
         flash, QStringLiteral("qwen3-coder:480b-cloud")});
    expect(others == tiers,
           QStringLiteral("choixCloud : les modeles cloud tiers du daemon n'apparaissent jamais"),
           OllamaClient::choixCloud({QStringLiteral("gpt-oss:120b-cloud"), flash}).join(joiner));
}

// Each step builds on the one before: write, read back, replace, delete. The service name is
// reserved for this check, so the user's own entries are not involved.
void keyringChecks() {
    using SelfTest::expect;
    const QString service = QStringLiteral("com.korvu.selftest.tmp");
    // The item belongs to the self-tests, but one left by an interrupted run is put back.
    const std::optional<QString> before = KeychainStore::get(service);
    const QString first = QStringLiteral("secret-autotest-1");
    // Differs from the first secret so that reading back a value that was not replaced fails the
    // check.
    const QString second = QStringLiteral("secret-autotest-2");
    expect(KeychainStore::set(first, service),
           QStringLiteral("ecriture d'un secret dans le Trousseau"));
    expect(KeychainStore::get(service) == first,
           QStringLiteral("lecture du secret dans le Trousseau"));
    (void)KeychainStore::set(second, service);
    expect(KeychainStore::get(service) == second,
           QStringLiteral("remplacement d'un secret existant"));
    KeychainStore::deleteItem(service);
    expect(!KeychainStore::get(service), QStringLiteral("suppression d'un secret du Trousseau"));
    // Comes after the check of the deletion, which would find the restored item if this were done
    // earlier.
    if (before) (void)KeychainStore::set(*before, service);
}

} // namespace

// The keyring comes last; it is the one part here that stores something outside the process.
void SelfTest::testBYOKRouting() {
    printLine(QStringLiteral("\nRoutage cloud (compte puis cle BYOK)"));
    routeChecks();
    errorAndNameChecks();
    choiceChecks();
    keyringChecks();
}
