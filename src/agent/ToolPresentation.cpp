#include "ToolPresentation.h"

#include <QHash>
#include <QSet>
#include <utility>

namespace {

const QHash<QString, std::pair<QString, QString>>& presentation() {
    static const QHash<QString, std::pair<QString, QString>> table{
        {QStringLiteral("execute"), {QStringLiteral("terminal"), QStringLiteral("Commande")}},
        {QStringLiteral("read"), {QStringLiteral("doc.text"), QStringLiteral("Lecture")}},
        {QStringLiteral("write"),
         {QStringLiteral("square.and.pencil"), QStringLiteral("Ecriture")}},
        {QStringLiteral("edit"), {QStringLiteral("pencil.line"), QStringLiteral("Modification")}},
        {QStringLiteral("mkdir"),
         {QStringLiteral("folder.badge.plus"), QStringLiteral("Nouveau dossier")}},
        {QStringLiteral("delete"), {QStringLiteral("trash"), QStringLiteral("Suppression")}},
        {QStringLiteral("move"),
         {QStringLiteral("arrow.right.doc.on.clipboard"), QStringLiteral("Deplacement")}},
        {QStringLiteral("list"), {QStringLiteral("list.bullet"), QStringLiteral("Contenu")}},
        {QStringLiteral("plan"), {QStringLiteral("checklist"), QStringLiteral("Plan")}},
        {QStringLiteral("check"),
         {QStringLiteral("checkmark.seal"), QStringLiteral("Verification")}},
        {QStringLiteral("skill"), {QStringLiteral("graduationcap"), QStringLiteral("Competence")}},
        {QStringLiteral("base"),
         {QStringLiteral("paintpalette"), QStringLiteral("Feuille de base")}},
        {QStringLiteral("paquet"), {QStringLiteral("shippingbox"), QStringLiteral("Dependance")}},
        {QStringLiteral("lancer"), {QStringLiteral("play.circle"), QStringLiteral("Serveur")}},
        {QStringLiteral("journal"), {QStringLiteral("text.alignleft"), QStringLiteral("Journal")}},
        {QStringLiteral("arreter"), {QStringLiteral("stop.circle"), QStringLiteral("Arret")}},
        {QStringLiteral("web"), {QStringLiteral("globe"), QStringLiteral("Lecture web")}},
        {QStringLiteral("naviguer"), {QStringLiteral("safari"), QStringLiteral("Navigation")}},
        {QStringLiteral("cliquer"),
         {QStringLiteral("cursorarrow.click.2"), QStringLiteral("Clic")}},
        {QStringLiteral("remplir"),
         {QStringLiteral("character.cursor.ibeam"), QStringLiteral("Saisie")}},
        {QStringLiteral("lirepage"),
         {QStringLiteral("doc.text.magnifyingglass"), QStringLiteral("Lecture de page")}},
        {QStringLiteral("soustache"), {QStringLiteral("person.2"), QStringLiteral("Sous-tache")}},
        {QStringLiteral("mcp"), {QStringLiteral("powerplug"), QStringLiteral("Outil externe")}},
        {QStringLiteral("memoire"),
         {QStringLiteral("brain.head.profile"), QStringLiteral("Mémoire utilisateur")}},
        {QStringLiteral("chronologie"),
         {QStringLiteral("timeline.selection"), QStringLiteral("Chronologie")}},
        {QStringLiteral("open"),
         {QStringLiteral("arrow.up.forward.app"), QStringLiteral("Ouverture")}},
        {QStringLiteral("glob"),
         {QStringLiteral("doc.text.magnifyingglass"), QStringLiteral("Recherche fichiers")}},
        {QStringLiteral("grep"),
         {QStringLiteral("magnifyingglass"), QStringLiteral("Recherche texte")}},
        {QStringLiteral("carte"), {QStringLiteral("map"), QStringLiteral("Carte du code")}},
        {QStringLiteral("question"),
         {QStringLiteral("questionmark.circle"), QStringLiteral("Question")}},
        {QStringLiteral("document"), {QStringLiteral("doc.richtext"), QStringLiteral("Document")}},
        {QStringLiteral("projet"),
         {QStringLiteral("folder.badge.plus"), QStringLiteral("Nouveau projet")}},
        {QStringLiteral("historique"),
         {QStringLiteral("clock.arrow.circlepath"), QStringLiteral("Historique")}},
        {QStringLiteral("blender"),
         {QStringLiteral("cube.transparent"), QStringLiteral("Blender 3D")}},
    };
    return table;
}

} // namespace

bool toolMutatesWorkspace(const QString& tool) {
    static const QSet<QString> mutating{
        QStringLiteral("write"),   QStringLiteral("edit"),     QStringLiteral("mkdir"),
        QStringLiteral("delete"),  QStringLiteral("move"),     QStringLiteral("execute"),
        QStringLiteral("base"),    QStringLiteral("document"), QStringLiteral("historique"),
        QStringLiteral("blender"),
    };
    return mutating.contains(tool);
}

QString toolIconName(const QString& tool) {
    const auto found = presentation().constFind(tool);
    return found == presentation().cend() ? QStringLiteral("wrench.and.screwdriver") : found->first;
}

QString toolFrenchVerb(const QString& tool) {
    const auto found = presentation().constFind(tool);
    return found == presentation().cend() ? tool : found->second;
}
