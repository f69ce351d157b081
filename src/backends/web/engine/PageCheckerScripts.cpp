/*
 * Builds the JavaScript that the page check runs inside a page. The collector script goes in
 * before the page's own scripts and keeps errors in window.__lomikErrors while also posting them
 * to the console under a prefix. After the load, the probe script reads that list back along with
 * facts about the page, and the quality script judges its readability. The last two return JSON
 * text, so the C++ side has one string to parse whatever the page holds.
 */
#include "backends/web/engine/HiddenWebView.h"
#include "backends/web/engine/PageCheck.h"

#include <QFont>
#include <QFontInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace PageCheck {

// Errors of pictures, scripts and style sheets do not bubble, so the error listener is registered
// for the capture phase; without it only script errors would arrive. Messages are cut to 300
// characters by grapheme where Intl.Segmenter exists, else by code point, so no surrogate pair is
// split. A repeated text is listed once but posted each time. The console.error wrapper still
// calls the previous function. The prefix fills the %1 marker, so the script must hold no other
// percent sign followed by a digit.
QString errorCollectorScript() {
    // The report channel is captured before any page script runs, so a page that replaces the
    // console cannot silence it.
    static const QString script = QStringLiteral(R"JS(
(function () {
  var post = console.info.bind(console);
  var prefix = "%1";
  if (!Array.isArray(window.__lomikErrors)) window.__lomikErrors = [];
  var list = window.__lomikErrors;
  function firstCharacters(text, count) {
    if (typeof Intl !== "undefined" && Intl.Segmenter) {
      var kept = "", n = 0;
      for (var part of new Intl.Segmenter().segment(text)) {
        if (n++ >= count) break;
        kept += part.segment;
      }
      return kept;
    }
    return Array.from(text).slice(0, count).join("");
  }
  function report(message) {
    if (!message) return;
    var text = firstCharacters(String(message), 300);
    if (list.indexOf(text) < 0) list.push(text);
    try { post(prefix + text); } catch (e) {}
  }
  window.addEventListener("error", function (event) {
    var target = event.target;
    if (target && target !== window && (target.src || target.href)) {
      report("Ressource introuvable ou illisible : " + (target.src || target.href));
    } else if (event.message) {
      var text = "Erreur JavaScript : " + event.message;
      if (event.filename) text += " (" + event.filename + ":" + (event.lineno || 0) + ")";
      report(text);
    }
  }, true);
  window.addEventListener("unhandledrejection", function (event) {
    var reason = event.reason;
    report("Promesse rejetee : " + (reason && reason.message ? reason.message : reason));
  });
  var previous = console.error;
  console.error = function () {
    report("console.error : " + Array.prototype.map.call(arguments, String).join(" "));
    return previous.apply(console, arguments);
  };
})();
)JS")
                                      .arg(QString::fromUtf16(hiddenWebViewReportPrefix));
    return script;
}

// Only plain class and id selectors are tested for a matching element: from ".a, #b, .c:hover,
// div.d" just .a and #b are looked up. Rules without selector text, such as media blocks, are
// passed over with all they contain, and a sheet whose rules the browser refuses to expose is
// skipped by the inner try. A page counts as scrolling when it is more than 8 pixels taller than
// the window: at a height of 800, 808 does not and 809 does. Lists are capped at 20 errors and 8
// selectors.
QString probeScript() {
    return QStringLiteral(R"JS(
(function () {
  var orphans = [];
  try {
    var sheets = document.styleSheets;
    for (var i = 0; i < sheets.length; i++) {
      var rules;
      try { rules = sheets[i].cssRules; } catch (e) { continue; }
      if (!rules) continue;
      for (var j = 0; j < rules.length; j++) {
        var selectorText = rules[j].selectorText;
        if (!selectorText) continue;
        var parts = selectorText.split(",");
        for (var k = 0; k < parts.length; k++) {
          var part = parts[k].trim();
          if (!/^[#.][A-Za-z0-9_-]+$/.test(part)) continue;
          if (orphans.indexOf(part) < 0 && !document.querySelector(part)) orphans.push(part);
        }
      }
    }
  } catch (e) {}
  return JSON.stringify({
    title: document.title || "",
    canvas: document.getElementsByTagName("canvas").length,
    errors: (Array.isArray(window.__lomikErrors) ? window.__lomikErrors : []).slice(0, 20),
    scrolls: document.documentElement.scrollHeight > window.innerHeight + 8,
    orphanSelectors: orphans.slice(0, 8)
  });
})()
)JS");
}

// The family names are worked out here and passed to the script as an argument, because the page
// cannot tell which installed font the engine falls back on. The script compares them with the
// start of the body's font family, ignoring case and a leading quote, so "Times New Roman" is
// caught by Times.
QString qualityScript() {
    // The engine's own serif family stands in for the browser default where the system names
    // it (fontconfig maps the default serif to an installed family such as DejaVu Serif).
    QFont serif(QStringLiteral("Serif"));
    serif.setStyleHint(QFont::Serif);
    const QString engineSerif = QFontInfo(serif).family();
    // A compact JSON array is also a valid JavaScript literal, so quotes or backslashes in a
    // family name arrive escaped.
    const QString families = QString::fromUtf8(
        QJsonDocument(QJsonArray{QStringLiteral("Times"), QStringLiteral("serif"),
                                 QStringLiteral("-apple-system-ui-serif"), engineSerif})
            .toJson(QJsonDocument::Compact));
    // The pieces join into a function called at once with the family list. Contrast is the ratio
    // of the two luminances, each raised by 0.05, against the nearest ancestor background with an
    // alpha above 0.5, else the body's, else white. Grey rgb(136,136,136) on white gives 1.05 /
    // 0.296, about 3.5: too low for 16 px text, which needs 4.5, but enough from 24 px, or 18.66
    // px in bold, where 3 will do. Only the worst of the first 60 visible texts is reported, and
    // small text only from three elements on.
    return QStringLiteral("(function (defaultFamilies) {") + QStringLiteral(R"JS(
  var findings = [];
  function colour(text) {
    var match = /rgba?\(([^)]*)\)/.exec(text || "");
    if (!match) return null;
    var p = match[1].split(",").map(function (x) { return parseFloat(x); });
    if (p.length < 3 || p.slice(0, 3).some(isNaN)) return null;
    return { r: p[0], g: p[1], b: p[2], a: p.length > 3 ? p[3] : 1 };
  }
  function channel(v) {
    v = v / 255;
    return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4);
  }
  function luminance(c) { return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b); }
  function ratio(a, b) {
    var x = luminance(a), y = luminance(b);
    return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05);
  }
  function background(element) {
    for (var node = element; node && node !== document.documentElement; node = node.parentElement) {
      var c = colour(getComputedStyle(node).backgroundColor);
      if (c && c.a > 0.5) return c;
    }
    var body = document.body ? colour(getComputedStyle(document.body).backgroundColor) : null;
    if (body && body.a > 0.5) return body;
    return { r: 255, g: 255, b: 255, a: 1 };
  }
  function firstCharacters(text, count) {
    if (typeof Intl !== "undefined" && Intl.Segmenter) {
      var kept = "", n = 0;
      for (var part of new Intl.Segmenter().segment(text)) {
        if (n++ >= count) break;
        kept += part.segment;
      }
      return kept;
    }
    return Array.from(text).slice(0, count).join("");
  }

  if (!document.querySelector('meta[name="viewport"]'))
    findings.push('viewport|Aucune balise <meta name="viewport"> : la page sera illisible sur mobile.');
  if (!document.title || !document.title.trim())
    findings.push("title|La page n'a pas de <title>.");
  if (document.body) {
    var family = getComputedStyle(document.body).fontFamily || "";
    var bare = family.replace(/^["']/, "").toLowerCase();
    if (defaultFamilies.some(function (f) { return f && bare.startsWith(f.toLowerCase()); }))
      findings.push("font|La police par defaut du navigateur est utilisee (" + family + ") : declare une famille explicite.");
  }
  var sheets = document.styleSheets, hasMedia = false;
  for (var i = 0; i < sheets.length; i++) {
    var rules;
    try { rules = sheets[i].cssRules; } catch (e) { continue; }
    if (!rules) continue;
    for (var j = 0; j < rules.length; j++) if (rules[j].type === 4) hasMedia = true;
  }
  if (sheets.length > 0 && !hasMedia)
    findings.push("media|Aucune media query : la mise en page ne s'adapte a aucune taille d'ecran.");

  var texts = Array.prototype.filter.call(
    document.querySelectorAll("p, li, span, a, td, h1, h2, h3, h4, label, button"),
    function (e) { return e.offsetParent !== null && (e.textContent || "").trim().length > 3; }
  ).slice(0, 60);
  var small = 0, worst = null, worstRatio = 0;
  texts.forEach(function (e) {
    var style = getComputedStyle(e);
    var size = parseFloat(style.fontSize);
    if (size && size < 12.5) small++;
    var c = colour(style.color);
    if (!c || !(c.a > 0.4)) return;
    var r = ratio(c, background(e));
    var weight = parseInt(style.fontWeight, 10) || 400;
    var large = size >= 24 || (size >= 18.66 && weight >= 700);
    if (r < (large ? 3 : 4.5) && (worst === null || r < worstRatio)) { worst = e; worstRatio = r; }
  });
  if (small > 2)
    findings.push("taille|" + small + " elements de texte sous 12.5 px : illisible. Corps de texte a 16 px minimum.");
  if (worst !== null)
    findings.push("contraste|Contraste insuffisant (" + worstRatio.toFixed(1) + ":1, minimum 4.5:1) sur « " +
                  firstCharacters(worst.textContent.trim(), 40) + " » : ce texte est difficile a lire.");
  var blue = 0;
  Array.prototype.slice.call(document.querySelectorAll("a[href]"), 0, 20).forEach(function (a) {
    var style = getComputedStyle(a), c = colour(style.color);
    if (c && c.b > 180 && c.r < 80 && c.g < 80 && style.textDecorationLine === "underline") blue++;
  });
  if (blue > 0)
    findings.push("liens|" + blue + " lien(s) laisses au style bleu souligne par defaut du navigateur.");
  return JSON.stringify(findings);
})JS") + QStringLiteral(")(") +
           families + QStringLiteral(")");
}

} // namespace PageCheck
