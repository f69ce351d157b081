/*
 * Runs sample replies through ParseurJSON::objets and compares the objects found with an expected
 * text. Each row gives a name, a raw reply and the expected objects, and compact() flattens the
 * result into one string, so a single comparison covers the number of objects, their order and
 * their content.
 */
#include "mail/engine/ParseurJSON.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

struct CasJSON {
    const char* nom;
    const char* reponse;
    // The objects expected, as compact JSON, joined by spaces.
    const char* attendus;
};

// QJsonObject keeps its keys sorted, so the expected text lists them in that order: a reply with
// "intention" before "idsCibles" is expected with "idsCibles" first. An empty list gives an empty
// string, which is how a row says that nothing should be found.
QString compact(const QList<QJsonObject>& objets) {
    QStringList textes;
    for (const QJsonObject& objet : objets)
        textes.append(QString::fromUtf8(QJsonDocument(objet).toJson(QJsonDocument::Compact)));
    return textes.join(u' ');
}

class Objets : public testing::TestWithParam<CasJSON> {};

TEST_P(Objets, TrouveLesObjets) {
    EXPECT_EQ(compact(ParseurJSON::objets(QString::fromUtf8(GetParam().reponse))),
              QString::fromUtf8(GetParam().attendus));
}

// The name field ends up in the test's name, where GoogleTest wants it unique and without spaces
// or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cas, Objets,
    testing::Values(
        CasJSON{"objetDansLaProse", R"(blabla {"intention":"repondre","idsCibles":["a","b"]} fin)",
                R"({"idsCibles":["a","b"],"intention":"repondre"})"},
        CasJSON{"tableau", R"([{"i":0},{"i":1}])", R"({"i":0} {"i":1})"},
        CasJSON{"clotureJson", "```json\n[{\"i\":0},{\"i\":1}]\n```", R"({"i":0} {"i":1})"},
        // The capital word stays once the fence is gone: the scan still finds the objects.
        CasJSON{"clotureEnCapitales", "```JSON\n[{\"i\":0},{\"i\":1}]\n```", R"({"i":0} {"i":1})"},
        CasJSON{"deuxObjetsEtDeLaProse", R"(voici {"a":1} puis {"b":2}.)", R"({"a":1} {"b":2})"},
        CasJSON{"accoladeDansUneChaine", R"(x {"t":"a } b {"} y)", R"({"t":"a } b {"})"},
        CasJSON{"guillemetEchappe", R"({"t":"il dit \"}\" ici"} et {"u":1})",
                R"({"t":"il dit \"}\" ici"} {"u":1})"},
        CasJSON{"tableauDeTextes", R"(["a","b"])", ""}, CasJSON{"vide", "", ""},
        CasJSON{"imbrique", R"(texte {"a":{"b":1}} fin)", R"({"a":{"b":1}})"},
        CasJSON{"virguleFinaleIgnoree", R"({"a":1,} {"b":2})", R"({"b":2})"},
        CasJSON{"accoladeFermanteOrpheline", R"(} {"a":1})", R"({"a":1})"},
        CasJSON{"chaineNonTerminee", R"({"a":1} "ouvert {"b":2})", R"({"a":1})"}),
    [](const testing::TestParamInfo<CasJSON>& info) { return std::string(info.param.nom); });

} // namespace
