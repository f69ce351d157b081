/*
 * Holds the HTML pages and the response builders that the pilot tests register on their
 * StandinServer. The pages are plain bytes; html wraps one in a 200 answer with a UTF-8 content
 * type, and redirect builds a 302. The tests compare the pages' labels and texts word for word, so
 * a change to the markup here changes the expected strings there.
 */
#pragma once

#include "fixtures/StandinServer.h"

#include <QByteArray>

// Loopback pages the browser pilot is driven on in tests.
namespace PilotPages {

// A form: a name, a password, a country menu and a button that greets "Bonjour <name> (<country>)".
inline const QByteArray form = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Inscription</title></head><body>
<h1>Inscription</h1>
<form id="f">
<label for="nom">Votre nom</label> <input id="nom" type="text">
<label for="mdp">Mot de passe</label> <input id="mdp" type="password">
<label for="tel">Téléphone</label> <input id="tel" type="tel">
<label for="pays">Pays</label>
<select id="pays"><option value="fr">France</option><option value="ch">Suisse</option></select>
<button type="submit">Valider</button>
</form>
<p id="salut"></p>
<a href="/suite.html">Page suivante</a>
<div style="display:none"><button>Bouton cache</button></div>
<span onclick="this.textContent='touche'">Zone active</span>
<script>
document.getElementById('f').addEventListener('submit', function(e) {
    e.preventDefault();
    var pays = document.getElementById('pays');
    document.getElementById('salut').textContent = 'Bonjour ' +
        document.getElementById('nom').value + ' (' + pays.options[pays.selectedIndex].text + ')';
});
</script>
</body></html>)";

// The link of the form page leads here, under /suite.html. Its whole visible text is one line,
// which a test compares for equality.
inline const QByteArray next = R"(<!doctype html>
<html><head><meta charset="utf-8"></head><body><p>Deuxieme page</p></body></html>)";

inline const QByteArray empty = R"(<!doctype html><html><body></body></html>)";

inline StandinResponse html(const QByteArray& body) {
    return StandinResponse::text(200, body, "text/html; charset=utf-8");
}

inline StandinResponse redirect(const QByteArray& location) {
    // The location goes into the header as given, so a test can point it at a path, another host
    // or a file address.
    StandinResponse response = StandinResponse::text(302, "");
    response.headers.append(std::pair<QByteArray, QByteArray>("Location", location));
    return response;
}

} // namespace PilotPages
