/*
 * Holds the texts of the built-in skills and hands them out as pairs of folder name and complete
 * SKILL.md content. `installBuiltinsIfNeeded` writes them to disk, and the library then reads them
 * back through `parse` like any other skill, so each text has to keep the format that function
 * expects. The agent works from the copy on disk: a text changed here has no effect where the file
 * already exists.
 */
#include "agent/SkillLibrary.h"

// The two skills shipped with the application, written into an empty skills folder.
namespace SkillLibrary {

namespace {

// The dashes must follow the opening parenthesis directly, since `parse` looks for them at the
// very start; a line break before them would turn the front matter into body text and lose the
// description. The description stays on one line because `parse` reads the front matter line by
// line. Quotes and backslashes need no escaping in a raw string, but a closing parenthesis
// followed by a double quote would end it. `agentSystemPrompt` writes this skill's name out in its
// own text, so a new name has to be carried over there.
const QString designWeb = QStringLiteral(R"(---
nom: design-web
description: Charte visuelle chiffree et grille de relecture pour construire une page ou un site.
---

# Une page qui tient debout

Une page se juge sur des contraintes mesurables et sur la relecture de ta propre capture, pas sur
l'impression que le code donne. Elle doit passer l'audit de `check` sans aucun avertissement.

## 1. Partir de la base

Ecris d'abord la feuille de style de base avec {"tool":"base","path":"style.css"}, puis ajoute
ce qui manque a la suite. Ne la reecris jamais : elle apporte deja la remise a zero, les
variables de couleur, le mode sombre, l'echelle typographique fluide, la grille adaptative, les
boutons et les etats de focus.

## 2. La charte en chiffres

- Texte courant : 16 px, jamais moins de 14 px.
- Titres : tailles en `clamp()`.
- Deux familles de polices au plus.
- Interligne : 1.6 pour le texte, 1.2 pour les titres.
- Largeur de lecture : 68 caracteres au plus (`max-width: 68ch`).
- Espacements uniquement en multiples de 8 px (8, 24 et 40 suffisent).
- Couleurs : un fond, une surface, un texte, un texte attenue et UN accent ; contraste du texte
  d'au moins 4.5:1.
- Un seul rayon d'angle pour toute la page.
- Une ombre discrete, ou aucune.
- Chaque element cliquable a des etats `:hover` et `:focus-visible` visibles et mesure au moins
  44 px de haut.

## 3. Structure d'une page d'accueil

- Une section d'ouverture pleine largeur : un titre, une phrase, un bouton.
- Les sections de contenu dans `.contenu`.
- Les cartes dans `.grille`.
- Un pied de page.

## 4. Cinq choses a ne pas faire

1. Du texte gris clair sur fond blanc.
2. Des largeurs fixes en pixels sur les conteneurs : utilise `max-width` et des pourcentages.
3. Un canvas ajoute directement au `body` du document.
4. Des classes CSS qui ne correspondent a aucun element.
5. Des emoji en guise d'icones dans une interface serieuse.

## 5. Relire la capture

Relis la capture que renvoie `check` et reponds a cinq questions :

1. Le contenu principal est-il visible sans defiler ?
2. Le texte est-il lisible (contraste et taille) ?
3. Les marges sont-elles regulieres ?
4. La hierarchie titre, sous-titre, texte est-elle claire ?
5. Rien n'est casse : ni chevauchement, ni debordement, ni zone vide ?

Si une reponse est non, corrige puis rappelle `check`. Une passe suffit.
)");

// Both addresses of the import map carry the same version, so that the add-ons run against the
// core they were published with; change them together. The key "three/addons/" and its address
// both end in a slash, which makes the browser map by prefix:
// "three/addons/controls/OrbitControls.js" is fetched from
// "examples/jsm/controls/OrbitControls.js". The map stands before the module script because it
// must be known before an import is resolved by name.
const QString threeJs = QStringLiteral(R"(---
nom: three-js
description: Recette d'une scene 3D three.js dans une page statique, sans bundler.
---

# three.js sans etape de build

Une page statique n'a ni installation de paquets ni bundler : tout passe par un CDN npm public
et une import map.

## L'import map exacte

```html
<script type="importmap">
{
  "imports": {
    "three": "https://cdn.jsdelivr.net/npm/three@0.160.0/build/three.module.js",
    "three/addons/": "https://cdn.jsdelivr.net/npm/three@0.160.0/examples/jsm/"
  }
}
</script>
<script type="module" src="main.js"></script>
```

Attention : `examples/js/` et `examples/js/modules/` repondent 404 et font tomber tout le module
sans bruit. Les modules complementaires viennent de `three/addons/` (donc de `examples/jsm/`).

## Le squelette qui marche

```js
import * as THREE from 'three';

const conteneur = document.getElementById('scene');
const renderer = new THREE.WebGLRenderer({ antialias: true });
renderer.setPixelRatio(Math.min(window.devicePixelRatio, 2));
renderer.setSize(conteneur.clientWidth, conteneur.clientHeight);
conteneur.appendChild(renderer.domElement);
```

- Un conteneur explicite : `<div id="scene"></div>`, style fixe sur toute la fenetre
  (`position: fixed; inset: 0;`).
- Le canvas du renderer va dans ce conteneur, jamais directement dans le `body`.

## Les trois oublis classiques

1. La boucle de rendu definie mais jamais appelee : appelle `animate()` une premiere fois (ou
   `renderer.setAnimationLoop(animate)`).
2. Le canvas ajoute au `body` du document au lieu du conteneur.
3. Aucune lumiere : un `MeshStandardMaterial` sans lumiere rend tout noir. Ajoute une
   `AmbientLight` et une `DirectionalLight`.

## Redimensionnement

```js
window.addEventListener('resize', () => {
  camera.aspect = conteneur.clientWidth / conteneur.clientHeight;
  camera.updateProjectionMatrix();
  renderer.setSize(conteneur.clientWidth, conteneur.clientHeight);
});
```

## Verification

Termine par {"tool":"check","path":"index.html"}. Un rapport qui compte un canvas rendu avec une
image non uniforme est la seule preuve que la scene existe.
)");

} // namespace

// The list is built at the first call and lives until the program ends, so callers may keep the
// reference. It copies the constants above, so that first call has to come after they are
// initialised, as it does for code run from main.
const QList<std::pair<QString, QString>>& builtins() {
    // The first text of a pair becomes the folder, while the "nom" line inside the sheet becomes
    // the skill's name. `load` looks for reference sheets under the name, so the two must stay
    // equal.
    static const QList<std::pair<QString, QString>> skills{
        {QStringLiteral("design-web"), designWeb},
        {QStringLiteral("three-js"), threeJs},
    };
    return skills;
}

} // namespace SkillLibrary
