/*
 * Builds the expected transcript of a fully passing run as plain strings, so that a test can
 * compare it element by element with captured output; spacing, spelling and order must all match
 * exactly.
 */
#pragma once

#include <QStringList>

// Every line the live group's media sections print when every check passes, in order: the
// second names the text-only model, printed only when one is installed.
inline QStringList liveMediaLines(bool withTextOnlyModel) {
    // Position matters as well as text: LiveMediaTest takes the first 15 entries as those still
    // printed without a speech synthesizer, so a check added or moved among them means changing
    // that count.
    QStringList lines{
        "  ok   gemma4:12b est reconnu comme lisant les images",
        "  ok   phi3:mini est reconnu comme texte-seul",
        "  ok   l'export a un titre",
        "  ok   les messages utilisateur y sont",
        "  ok   les reponses et leur duree y sont",
        "  ok   les outils et leur issue y sont",
        "  ok   les notes systeme y sont en italique",
        "  ok   l'export est ecrit dans exports/",
        "  ok   le fichier depose garde son nom",
        "  ok   une collision est renommee, jamais ecrasee",
        "  ok   le contenu copie est intact",
        "  ok   30 s se decoupent en 3 tranches jointives",
        "  ok   jamais plus de 10 tranches",
        "  ok   un clip court = une tranche",
        "  ok   les horodatages sont au format M:SS",
        "  ok   la tranche extraite a la duree demandee",
        "  ok   la tranche 0-8s ne contient que la premiere phrase",
        "  ok   la tranche 12-20s ne contient que la seconde phrase",
        "  ok   le modele-oreille detecte est gemma4:12b",
        "  ok   la procuration renvoie un compte-rendu",
        "  ok   c'est bien le 12b qui a ecoute",
        "  ok   le compte-rendu contient les mots reellement prononces",
    };
    // Index 1 is the phi3:mini line; its removal leaves 21 of 22 entries and moves each later one
    // up by one.
    if (!withTextOnlyModel) lines.removeAt(1);
    return lines;
}
