/*
 * Builds the JavaScript source for four page actions: clicking, filling, listing controls and
 * reading text. Nothing runs here: each function returns a script whose value, once evaluated in
 * the page, is a text telling the outcome. The first three go through wrap(), which puts the same
 * helpers in front of each body, so the label a listing prints is computed the same way as the
 * label a click or a fill is matched against. The helper texts are constants built in order, the
 * cutting function first because the shared block starts with it.
 */
#include "backends/web/WebPilotScripts.h"

#include "backends/web/WebPilot.h"

namespace {

// Cuts a text to its first n user-perceived characters (grapheme clusters).
const QString cutFunction = QStringLiteral(R"(
function __cut(s, n) {
    s = String(s);
    if (s.length <= n) return s;
    if (typeof Intl === 'object' && Intl.Segmenter) {
        var out = '', i = 0;
        for (const part of new Intl.Segmenter(undefined, {granularity: 'grapheme'}).segment(s)) {
            if (i++ >= n) break;
            out += part.segment;
        }
        return out;
    }
    return Array.from(s).slice(0, n).join('');
}
)");

// Visibility, label, normalisation (case and accents never matter) and match score.
const QString sharedFunctions = cutFunction + QStringLiteral(R"(
function __vis(el) {
    var box = el.getBoundingClientRect();
    if (!(box.width > 1 && box.height > 1)) return false;
    var style = getComputedStyle(el);
    return style.visibility !== 'hidden' && style.display !== 'none';
}
function __lbl(el) {
    var tag = el.tagName.toLowerCase();
    var texts = [];
    if (tag === 'input' || tag === 'select' || tag === 'textarea') {
        if (el.labels && el.labels.length) texts.push(el.labels[0].innerText);
        if (el.id) {
            var forLabel = document.querySelector('label[for="' + CSS.escape(el.id) + '"]');
            if (forLabel) texts.push(forLabel.innerText);
        }
        texts.push(el.getAttribute('aria-label'), el.getAttribute('placeholder'),
                   el.getAttribute('name'), el.id);
    } else {
        texts.push(el.innerText, el.value, el.getAttribute('aria-label'), el.getAttribute('title'));
    }
    for (var i = 0; i < texts.length; i++) {
        var t = texts[i] == null ? '' : String(texts[i]).trim();
        if (t) return __cut(t.replace(/\s+/g, ' '), 80);
    }
    return '';
}
function __norm(s) {
    return String(s).toLowerCase().normalize('NFD').replace(/[\u0300-\u036f]/g, '');
}
function __match(el, wanted) {
    var l = __norm(__lbl(el)), w = __norm(wanted);
    if (!l || !w) return 0;
    if (l === w) return 3;
    if (l.indexOf(w) >= 0 || w.indexOf(l) >= 0) return 2;
    return 0;
}
function __best(candidates, wanted) {
    var best = null, score = 0;
    for (var i = 0; i < candidates.length; i++) {
        var el = candidates[i];
        if (!__vis(el)) continue;
        var s = __match(el, wanted);
        if (s > score) { best = el; score = s; }
    }
    return best;
}
)");

// The enclosing function lets a body use `return` and keeps its names out of the page's globals.
// Declarations come before the body because the body reads them. They must already be valid
// JavaScript, so callers pass text through jsQuote() first.
QString wrap(const QString& declarations, const QString& body) {
    return QStringLiteral("(function() {\n") + sharedFunctions + declarations + body +
           QStringLiteral("\n})()");
}

} // namespace

namespace WebPilotScripts {

// An exact label scores 3 and containment either way scores 2; only a higher score replaces the
// current best, so the first element in document order wins a tie. For "valider", a button
// "Valider la commande" (2) loses to a later "Validér" (3). The label is read before the click,
// since the page's handler may change or remove the element.
QString click(const QString& wanted) {
    return wrap(QStringLiteral("var wanted = %1;\n").arg(WebPilot::jsQuote(wanted)),
                QStringLiteral(R"(
var el = __best(document.querySelectorAll('a, button, input, select, [role=button], [onclick]'),
                wanted);
if (!el) return 'INTROUVABLE';
var label = __lbl(el);
el.scrollIntoView({block: 'center'});
el.focus();
el.click();
return 'OK « ' + label + ' »';
)"));
}

// Both texts go into one arg() call: chained calls would replace a "%2" typed inside `wanted`.
// Assigning a value from script fires no event, so input and change are dispatched by hand,
// bubbling to reach listeners on ancestors. In a menu, "ete" picks the first option containing it,
// such as "Été 2024"; without a match the selection stays unchanged, though the field already has
// the focus.
QString fill(const QString& wanted, const QString& value) {
    return wrap(QStringLiteral("var wanted = %1;\nvar val = %2;\n")
                    .arg(WebPilot::jsQuote(wanted), WebPilot::jsQuote(value)),
                QStringLiteral(R"(
var fields = Array.from(document.querySelectorAll('input, textarea, select')).filter(function(e) {
    return !(e.tagName === 'INPUT' &&
             ['button', 'submit', 'checkbox', 'radio'].indexOf((e.type || '').toLowerCase()) >= 0);
});
var el = __best(fields, wanted);
if (!el) return 'INTROUVABLE';
el.scrollIntoView({block: 'center'});
el.focus();
if (el.tagName === 'SELECT') {
    var w = __norm(val), chosen = -1;
    for (var i = 0; i < el.options.length; i++) {
        if (__norm(el.options[i].text).indexOf(w) >= 0) { chosen = i; break; }
    }
    if (chosen < 0) return 'OPTION_INTROUVABLE';
    el.selectedIndex = chosen;
} else {
    el.value = val;
}
el.dispatchEvent(new Event('input', {bubbles: true}));
el.dispatchEvent(new Event('change', {bubbles: true}));
return 'OK « ' + __lbl(el) + ' »';
)"));
}

// The limit of 60 counts lines written, so hidden elements don't use it up. The tests for `kind`
// run in order: a link with role=button stays "lien", and a submit input becomes "bouton" before
// the "champ" case. A text input labelled Ville holding Lyon gives "- champ text « Ville » (valeur
// actuelle : Lyon)". A password field's value is left out of its line.
QString elements() {
    return wrap(QString(), QStringLiteral(R"(
var lines = [];
var all = document.querySelectorAll('a, button, input, select, textarea, [role=button], [onclick]');
for (var i = 0; i < all.length && lines.length < 60; i++) {
    var el = all[i];
    if (!__vis(el)) continue;
    var tag = el.tagName.toLowerCase();
    var type = tag === 'input' ? (el.type || '').toLowerCase() : '';
    var kind;
    if (tag === 'a') kind = 'lien';
    else if (tag === 'button' || el.getAttribute('role') === 'button' ||
             type === 'button' || type === 'submit') kind = 'bouton';
    else if (tag === 'select') kind = 'menu';
    else if (tag === 'textarea') kind = 'zone de texte';
    else if (tag === 'input') kind = 'champ ' + (type || 'texte');
    else kind = 'element cliquable';
    var label = __lbl(el);
    var line = '- ' + kind + ' « ' + (label || '(sans nom)') + ' »';
    if (tag === 'input' && el.value && type !== 'button' && type !== 'submit' &&
        type !== 'password')
        line += ' (valeur actuelle : ' + __cut(el.value, 40) + ')';
    lines.push(line);
}
return lines.length ? lines.join('\n') : '(aucun element interactif visible)';
)"));
}

// Needs only the cutting helper, so it bypasses wrap(). A document without a body gives an empty
// text.
QString pageText() {
    return QStringLiteral("(function() {\n") + cutFunction + QStringLiteral(R"(
return document.body ? __cut(document.body.innerText || '', 6000) : '';
})())");
}

} // namespace WebPilotScripts
