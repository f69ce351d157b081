/*
 * Checks the static OllamaClient helpers that turn model names into display text, choice lists,
 * replacements and tier flags. They work on their arguments alone, so no fixture, server or stored
 * secret is involved. The expectations rest mainly on two things read from the name: whether it
 * means a cloud model, and which tier it belongs to.
 */
#include "models/ModelTestSupport.h"

namespace {

struct NameCase {
    const char* model;
    const char* shown;
};

// The family matches in any case but the cloud suffix does not: "GLM-5.3:cloud" gives "Korvu
// Cime", while "qwen:CLOUD" comes back unchanged like a local name. A doubled suffix changes
// nothing, and other cloud models share the generic "Korvu Cloud".
TEST(ModelNamesTest, DisplayNames) {
    const NameCase cases[] = {
        {"glm-5.3-flash:cloud", "Korvu Brisa"},
        {"glm-5.3:cloud", "Korvu Cime"},
        {"GLM-5.3:cloud", "Korvu Cime"},
        {"glm-5.3:cloud:cloud", "Korvu Cime"},
        {"gemma4:27b:cloud", "Korvu Socle 27B"},
        {"gemma4-cloud", "Korvu Socle"},
        {"glm-5.2:cloud", "Korvu Cloud"},
        {"qwen3-coder:cloud", "Korvu Cloud"},
        {"gemma4:12b", "gemma4:12b"},
        {"qwen:7b", "qwen:7b"},
        {"qwen:CLOUD", "qwen:CLOUD"},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so the streamed name tells which rows
    // failed.
    for (const NameCase& c : cases)
        EXPECT_EQ(OllamaClient::nomAffichage(c.model), c.shown) << c.model;
}

TEST(ModelNamesTest, ChoiceLabels) {
    const NameCase cases[] = {
        {"glm-5.3:cloud", "Korvu Cloud"},
        {"gemma4:12b", "Local (sur cet ordinateur) — gemma4:12b"},
        {"qwen:7b (local)", "Local — qwen:7b"},
        // Cloud by its dash form: shown under its tier name, yet labelled as local.
        {"gemma4:31b-cloud", "Local (sur cet ordinateur) — Korvu Socle 31B-CLOUD"},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(OllamaClient::nomChoix(c.model), c.shown) << c.model;
}

TEST(ModelNamesTest, CloudChoicesPutTheFastTierFirst) {
    EXPECT_EQ(OllamaClient::choixCloud(
                  {"glm-5.3:cloud", "gemma4:12b", "glm-5.3-flash:cloud", "qwen3-coder:cloud"}),
              QStringList({"glm-5.3-flash:cloud", "glm-5.3:cloud"}));
    // Within a tier the names are sorted, not left in input order: "glm-5.3b:cloud" comes in first
    // and goes out last. Uppercase sorts before lowercase.
    EXPECT_EQ(OllamaClient::choixCloud({"glm-5.3b:cloud", "GLM-5.3-Flash:cloud", "glm-5.3:cloud",
                                        "glm-5.3-flash-2:cloud"}),
              QStringList({"GLM-5.3-Flash:cloud", "glm-5.3-flash-2:cloud", "glm-5.3:cloud",
                           "glm-5.3b:cloud"}));
    EXPECT_EQ(OllamaClient::choixCloud({}), QStringList());
}

// At most one cloud model is proposed. The user's choice wins only if it is a cloud model in the
// list; otherwise the fast tier is taken, or failing that the first cloud name, here "x-cloud".
TEST(ModelNamesTest, ProposedCloudModel) {
    const QStringList mixed{"gemma4:12b", "glm-5.3:cloud", "glm-5.3-flash:cloud"};
    EXPECT_EQ(OllamaClient::choixUtilisateur(mixed, std::nullopt),
              QStringList{"glm-5.3-flash:cloud"});
    EXPECT_EQ(OllamaClient::choixUtilisateur(mixed, "gemma4:12b"),
              QStringList{"glm-5.3-flash:cloud"});
    EXPECT_EQ(OllamaClient::choixUtilisateur(mixed, "glm-5.3:cloud"), QStringList{"glm-5.3:cloud"});
    EXPECT_EQ(OllamaClient::choixUtilisateur(mixed, "absent:cloud"),
              QStringList{"glm-5.3-flash:cloud"});
    EXPECT_EQ(OllamaClient::choixUtilisateur({"gemma4:12b", "x-cloud", "y:cloud"}, std::nullopt),
              QStringList{"x-cloud"});
    EXPECT_EQ(OllamaClient::choixUtilisateur({"gemma4:12b", "qwen:7b"}, "gemma4:12b"),
              QStringList());
    EXPECT_EQ(OllamaClient::choixUtilisateur({}, "glm-5.3:cloud"), QStringList());
}

// A replacement stays on the same side, local for local and cloud for cloud, and is the first such
// entry in list order. With none on that side the result is nullopt, so a local choice never turns
// into a cloud one.
TEST(ModelNamesTest, NearestReplacement) {
    const QStringList available{"glm-5.3:cloud", "gemma4:12b", "qwen:7b", "glm-5.3-flash:cloud"};
    EXPECT_EQ(OllamaClient::choixProche("qwen:7b", available), "qwen:7b");
    EXPECT_EQ(OllamaClient::choixProche("llama:8b", available), "gemma4:12b");
    EXPECT_EQ(OllamaClient::choixProche("glm-5.2:cloud", available), "glm-5.3:cloud");
    EXPECT_EQ(OllamaClient::choixProche("llama:8b", {"glm-5.3:cloud"}), std::nullopt);
    EXPECT_EQ(OllamaClient::choixProche("glm-5.3:cloud", {}), std::nullopt);
}

TEST(ModelNamesTest, TierRules) {
    struct Case {
        const char* name;
        bool cime;
        bool korvu;
    };
    // Case and the ":cloud" suffix do not matter; "flash" anywhere makes the fast tier.
    for (const Case& c :
         {Case{"glm-5.3:cloud", true, true}, Case{"GLM-5.3", true, true},
          Case{"glm-5.3-flash:cloud", false, true}, Case{"glm-5.3-Flash", false, true},
          Case{"glm-5.2:cloud", false, false}, Case{"gemma4:12b", false, false},
          Case{"qwen3-coder:cloud", false, false}, Case{"", false, false}}) {
        EXPECT_EQ(OllamaClient::estCime(c.name), c.cime) << c.name;
        EXPECT_EQ(OllamaClient::estKorvu(c.name), c.korvu) << c.name;
    }
}

} // namespace
