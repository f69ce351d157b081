/*
 * Describes the agent's tools to the language model: the flat list of names and, for the tools the
 * model may call natively, a JSON function schema each. buildNativeTools passes one entry per tool
 * through toolSchema, while the small property helpers supply each parameter's type and
 * description. Both public accessors build their data in a function-local static on first use and
 * hand out const references to it, so the catalogue is fixed for the life of the process. The
 * descriptions are French instructions addressed to the model, which makes their wording part of
 * the agent's behaviour.
 */
#include "agent/ToolCatalogue.h"

bool suppressExternalOpen = false;

const QStringList& TOOL_NAMES() {
    // Other code matches these strings exactly, case included, so a renamed tool has to change
    // here, in buildNativeTools, in ToolRegistry::executableTools and in the presentation tables
    // together. The order differs from that of buildNativeTools ("execute" comes first here,
    // "list" there), so pair entries by name and not by index.
    static const QStringList names{
        "execute", "read",        "write",    "edit",    "glob",       "grep",     "list",
        "mkdir",   "delete",      "move",     "open",    "plan",       "check",    "skill",
        "base",    "paquet",      "lancer",   "journal", "arreter",    "web",      "soustache",
        "mcp",     "chronologie", "naviguer", "cliquer", "remplir",    "lirepage", "chercher",
        "carte",   "question",    "document", "projet",  "historique", "blender",  "memoire",
    };
    return names;
}

QJsonObject toolSchema(const QString& name, const QString& description, const QStringList& required,
                       const QJsonObject& properties) {
    // Each name in required must also be a key of properties; callers keep the two in step. For
    // mkdir the result holds required ["path"] and a single string property "path". Both keys are
    // written even when empty, so a tool without parameters yields an empty object and an empty
    // array. QJsonObject sorts its keys, so the order in which properties are listed has no
    // effect.
    const QJsonObject parameters{
        {"type", "object"},
        {"properties", properties},
        {"required", QJsonArray::fromStringList(required)},
    };
    const QJsonObject function{
        {"name", name},
        {"description", description},
        {"parameters", parameters},
    };
    return QJsonObject{{"type", "function"}, {"function", function}};
}

namespace {

QJsonObject text(const QString& description) {
    return QJsonObject{{"type", "string"}, {"description", description}};
}

QJsonObject integer(const QString& description) {
    return QJsonObject{{"type", "integer"}, {"description", description}};
}

QJsonObject boolean(const QString& description) {
    return QJsonObject{{"type", "boolean"}, {"description", description}};
}

QJsonObject texts(const QString& description) {
    // An array property also needs items, which tells the model what each element must be; here
    // that is a plain string.
    return QJsonObject{{"type", "array"},
                       {"description", description},
                       {"items", QJsonObject{{"type", "string"}}}};
}

QJsonArray buildNativeTools() {
    QJsonArray tools;
    const auto add = [&tools](const QString& name, const QString& description,
                              const QStringList& required, const QJsonObject& properties) {
        tools.append(toolSchema(name, description, required, properties));
    };
    // The empty required list makes path optional: a call with no arguments fits the schema.
    add("list", "Lister un dossier du workspace", {},
        {{"path", text("chemin relatif, '.' pour la racine")}});
    add("read", "Lire un fichier du workspace (texte, image, video, audio, PDF)", {"path"},
        {{"path", text("chemin relatif du fichier")}});
    add("write",
        "Creer ou REMPLACER ENTIEREMENT un fichier. N'omets jamais un passage : ce que tu "
        "n'ecris pas est efface.",
        {"path", "content"},
        {{"path", text("chemin relatif")}, {"content", text("contenu complet du fichier")}});
    // "new" is left out of the required names, so a call with just "path" and "old" still fits the
    // schema.
    add("edit",
        "Remplacer un passage precis d'un fichier deja lu. 'old' doit apparaitre UNE SEULE "
        "fois.",
        {"path", "old"},
        {{"path", text("chemin relatif")},
         {"old", text("texte exact a remplacer, avec assez de contexte pour etre unique")},
         {"new", text("texte de remplacement")}});
    add("mkdir", "Creer un dossier", {"path"}, {{"path", text("chemin relatif")}});
    add("delete", "Supprimer un fichier ou dossier", {"path"}, {{"path", text("chemin relatif")}});
    add("move", "Deplacer ou renommer", {"path", "to"},
        {{"path", text("chemin actuel")}, {"to", text("nouveau chemin")}});
    add("glob", "Chercher des fichiers par motif", {"pattern"},
        {{"pattern", text("motif, ex : *.js")}});
    add("grep", "Chercher du texte dans les fichiers", {"pattern"},
        {{"pattern", text("texte ou regex")}});
    // The limits quoted to the model mirror ToolRules::executeMinutes, which uses 2 minutes by
    // default and clamps to 1..15; change both together. That function also picks 10 minutes when
    // no duration is given and the command holds a heavy word such as "demucs".
    add("execute",
        "Commande shell dans le workspace ; attend la fin (PAS pour un serveur : utilise lancer)",
        {"command"},
        {{"command", text("la commande")},
         {"minutes", integer("duree maximale en minutes pour une commande longue (demucs, rendu "
                             "ffmpeg, build) — defaut 2, max 15")}});
    add("open", "Ouvrir un fichier ou un site A L'ECRAN de l'utilisateur", {"path"},
        {{"path", text("chemin du workspace ou URL https")},
         {"name", text("app precise (optionnel), ex : Safari")}});
    // Steps and current step are separate optional parameters, so the model can send the list once
    // and then advance with etape alone, counting from 1.
    add("plan", "Poser ou faire avancer ton plan d'etapes", {},
        {{"steps", texts("les etapes (une fois ; memorisees ensuite)")},
         {"etape", integer("numero de l'etape en cours, 1-indexe")}});
    add("check",
        "OBLIGATOIRE apres avoir cree ou modifie une page : la charge dans un vrai navigateur et "
        "renvoie erreurs JS, ressources mortes, capture",
        {}, {{"path", text("page du workspace (index.html) ou URL complete")}});
    add("skill", "Charger une competence ou une fiche avant de commencer", {"name"},
        {{"name", text("ex : design-web, three-js/controles")}});
    add("base", "Ecrire la feuille de style de base du projet", {},
        {{"path", text("defaut : style.css")}});
    add("paquet",
        "Version reelle et URLs CDN d'une dependance npm dont la tache a BESOIN (jamais au cas "
        "ou)",
        {"name"}, {{"name", text("nom npm exact")}});
    add("lancer", "Demarrer un serveur en arriere-plan", {"command"},
        {{"command", text("ex : npm run dev")}});
    add("journal", "Relire la sortie du serveur en cours", {}, {});
    add("arreter", "Arreter le serveur en cours", {}, {});
    add("web",
        "Telecharger une page web POUR TOI (rien ne s'affiche chez l'utilisateur). URL prise "
        "dans des resultats de chercher, jamais devinee.",
        {"url"}, {{"url", text("URL complete")}});
    add("chercher", "Recherche internet : titres, URLs, resumes", {"pattern"},
        {{"pattern", text("les mots a chercher")}});
    add("carte",
        "Carte du code : toutes les declarations (fonctions, classes, ids) du projet en un "
        "appel. Ideal pour s'orienter dans un projet existant AVANT de lire des fichiers.",
        {}, {});
    // The combination of arguments selects the mode: none lists the points, path with name
    // restores, and adding 'voir' in to reads without restoring. The required list cannot express
    // that dependency, so it stays empty and the description carries the rule.
    add("historique",
        "Points de restauration du workspace : instantanes pris par l'app avant/apres chaque "
        "tache, MEME sans depot git visible. Sans parametre : liste. Avec path, name et to "
        "'voir' : lit l'ancienne version sans la restaurer (pour fusionner). Avec path et name : "
        "restaure le fichier, en remplacant sa version actuelle.",
        {},
        {{"path", text("fichier a voir ou restaurer (optionnel)")},
         {"name", text("identifiant du point, obtenu par la liste")},
         {"to", text("'voir' pour lire sans restaurer")}});
    add("projet",
        "Creer un NOUVEAU projet dans l'app quand la discussion mene a un travail durable : un "
        "nom court et des instructions permanentes tirees de la conversation (objectif, "
        "contraintes, style). L'app bascule dessus ; termine en invitant l'utilisateur a y "
        "poursuivre. Propose-le d'abord avec question, sauf si on te l'a demande explicitement.",
        {"name"},
        {{"name", text("nom court du projet, ex : robotique")},
         {"content", text("instructions permanentes du projet (2-6 lignes)")}});
    // Leaving content out is what asks for a read, so marking it required would take that mode
    // away from the model.
    add("memoire",
        "Lire ou remplacer TA memoire utilisateur : tes notes sur la personne (prenom, "
        "preferences, habitudes), relues a chaque tour, sur tous ses projets. Sans parametre : "
        "la lire. Avec content : la REMPLACER ENTIEREMENT, en restant court et factuel.",
        {}, {{"content", text("nouvelle memoire complete, quelques lignes")}});
    add("document",
        "Convertir une page HTML du workspace en vrai document : pdf (fidele a la mise en page), "
        "docx (Word), rtf ou txt. Le livrable des dossiers de recherche et presentations.",
        {"path"},
        {{"path", text("la page HTML source")}, {"to", text("pdf (defaut), docx, rtf ou txt")}});
    // The model sees this tool like the others, but ToolRegistry::executableTools leaves it out,
    // so no handler can be registered for it and the conversation engine answers it. recommande
    // repeats the text of an option, not its index.
    add("question",
        "Poser a l'utilisateur UN vrai choix : 2 a 4 options claires, avec celle que tu "
        "recommandes. La tache SE MET EN PAUSE jusqu'a sa reponse, puis continue avec elle. "
        "Jamais pour un detail que tu peux trancher toi-meme.",
        {"content", "options"},
        {{"content", text("la question, une phrase directe")},
         {"options", texts("2 a 4 choix courts et concrets")},
         {"recommande", text("l'option que tu recommandes (texte exact)")},
         {"multiple", boolean("true si plusieurs choix sont combinables")}});
    // This opens the page that cliquer, remplir and lirepage then act on, so it comes first in a
    // browsing sequence.
    add("naviguer", "Ouvrir une page dans le navigateur invisible persistant", {"url"},
        {{"url", text("page du workspace ou URL")}});
    add("cliquer", "Cliquer l'element qui porte ce texte (page ouverte par naviguer)", {"name"},
        {{"name", text("texte exact visible")}});
    add("remplir", "Remplir le champ qui porte ce libelle", {"name", "content"},
        {{"name", text("libelle du champ")}, {"content", text("valeur")}});
    add("lirepage", "Relire le texte et les elements de la page ouverte", {}, {});
    add("chronologie", "Deroule horodate d'une video ou d'un audio", {"path"},
        {{"path", text("chemin du media")}});
    add("blender",
        "MODELISER EN 3D avec Blender : ecris un script Python bpy dans le workspace ; l'outil "
        "l'execute sans interface (ici ou sur le serveur configure) et renvoie la sortie, les "
        "erreurs et les fichiers produits (rendu PNG, export .glb). Ne verifie jamais toi-meme "
        "si Blender est installe : appelle l'outil, il te le dira. Charge d'abord la competence "
        "blender.",
        {"path"}, {{"path", text("le script Python du workspace, ex : scene.py")}});
    add("soustache",
        "Deleguer un morceau bien delimite a un agent separe. Plusieurs appels dans le MEME tour "
        "s'executent EN PARALLELE (jamais deux sur le meme fichier).",
        {"objectif"}, {{"objectif", text("la sous-tache complete")}});
    return tools;
}

} // namespace

const QJsonArray& AGENT_NATIVE_TOOLS() {
    // Initialised once, thread-safely as C++ guarantees for local statics; the schemas are not
    // rebuilt for each request.
    static const QJsonArray tools = buildNativeTools();
    return tools;
}
