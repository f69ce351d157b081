// The hints by which the file tools point the model at its own mistake: the real region of a
// file nearest to an edit's passage, and the identifier nearest to an unknown JavaScript name.

#include "agent/tools/FileTools.h"
#include "core/Text.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace FileTools {

namespace {

// Lengths are in characters. A shorter line of the passage, such as "}" or "else", occurs in too
// many places to locate a region.
constexpr qsizetype shortestAnchor = 6;
// The least length of the contained key, whichever way the containment goes; a shorter one could
// sit inside unrelated lines.
constexpr qsizetype shortestContainment = 12;
constexpr qsizetype shortestCommonStart = 8;
constexpr qsizetype linesBefore = 2;
constexpr qsizetype shortestTypoName = 4;
constexpr qsizetype typoProposals = 2;

// A line as the region search compares it: trimmed of spaces and tabs, without its spaces.
QString keyOf(const QString& line) {
    // Only the spaces go from inside the line, tabs there stay: "  if (a == b)" and "if(a==b)"
    // both give "if(a==b)".
    QString key = Text::trimmedAsciiBlanks(line);
    key.remove(QLatin1Char(' '));
    return key;
}

// How many characters at the start of `key` equal those of `anchor`, one for one.
qsizetype commonStart(const QStringList& key, const QStringList& anchor) {
    const qsizetype limit = std::min(key.size(), anchor.size());
    qsizetype n = 0;
    while (n < limit && key.at(n) == anchor.at(n))
        ++n;
    return n;
}

// Gives a 0-based index. A first pass over the whole file looks for equality or containment, and
// only when it fails does a second one compare beginnings. In the first pass the earliest match
// wins, so a line that contains a long anchor comes before a later exact one.
std::optional<qsizetype> anchorLine(const QStringList& lines, const QString& anchorKey) {
    const bool longAnchor = Text::characterCount(anchorKey) >= shortestContainment;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString key = keyOf(lines.at(i));
        if (key == anchorKey) return i;
        if (!longAnchor) continue;
        if (key.contains(anchorKey)) return i;
        // The file's line may also be a part of the anchor. The length condition keeps out empty
        // keys as well, which every string contains.
        if (Text::characterCount(key) >= shortestContainment && anchorKey.contains(key)) return i;
    }

    // No line holds the anchor: the one that begins most like it, when that is long enough.
    const QStringList anchorCharacters = Text::characters(anchorKey);
    std::optional<qsizetype> best;
    qsizetype bestCount = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString key = keyOf(lines.at(i));
        if (key.isEmpty()) continue;
        const qsizetype count = commonStart(Text::characters(key), anchorCharacters);
        // Strictly greater, so the earliest line wins a tie.
        if (count > bestCount) {
            best = i;
            bestCount = count;
        }
    }
    // "returnvalue1" and "returnvalue2" share 11 characters and match; "returna;" and "returnb;"
    // share only 6 and do not.
    if (!best || bestCount < shortestCommonStart) return std::nullopt;
    return best;
}

} // namespace

// Locates the passage by a single line, the longest of `old` once trimmed, as the one most likely
// to be distinctive; the first wins a tie. A region is then cut around the line of the file that
// matches it.
std::optional<QString> closestRegionHint(const QString& content, const QString& old) {
    const QStringList lines = content.split(QLatin1Char('\n'));
    const QStringList oldLines = old.split(QLatin1Char('\n'));

    QString anchor;
    qsizetype anchorLength = 0;
    for (const QString& line : oldLines) {
        const QString trimmed = Text::trimmedAsciiBlanks(line);
        const qsizetype length = Text::characterCount(trimmed);
        if (length >= shortestAnchor && length > anchorLength) {
            anchor = trimmed;
            anchorLength = length;
        }
    }
    if (anchorLength == 0) return std::nullopt;

    QString anchorKey = anchor;
    anchorKey.remove(QLatin1Char(' '));
    const std::optional<qsizetype> at = anchorLine(lines, anchorKey);
    if (!at) return std::nullopt;

    const qsizetype shown = oldLines.size() >= 4 ? oldLines.size() : 3;
    const qsizetype first = std::max<qsizetype>(*at - linesBefore, 0);
    const qsizetype end = std::min<qsizetype>(*at + shown + 2, lines.size());
    return QStringLiteral("Le fichier a change (ou le passage differe par ses espaces). Voici la "
                          "region REELLE la plus proche (lignes ") +
           QString::number(first + 1) + QLatin1Char('-') + QString::number(end) +
           QStringLiteral(") :\n\n") + lines.mid(first, end - first).join(QLatin1Char('\n')) +
           QStringLiteral("\n\nReprends ton edit en recopiant 'old' DEPUIS CES LIGNES, a "
                          "l'identique (indentation et espaces compris) — ne le retape pas de "
                          "memoire.");
}

std::optional<QString> typoHint(const QString& error, const QString& source) {
    // The wording of JavaScriptCore; the next pattern is that of V8 and others. Both capture the
    // name in group 1.
    static const QRegularExpression cantFind(
        QStringLiteral("Can't find variable: ([A-Za-z_$][A-Za-z0-9_$]*)"));
    static const QRegularExpression notDefined(
        QStringLiteral("([A-Za-z_$][A-Za-z0-9_$]*) is not defined"));
    // Takes names of 4 characters or more, wherever they stand in the source, comments and strings
    // included.
    static const QRegularExpression identifier(QStringLiteral("[A-Za-z_$][A-Za-z0-9_$]{3,}"));

    QRegularExpressionMatch match = cantFind.match(error);
    if (!match.hasMatch()) match = notDefined.match(error);
    if (!match.hasMatch()) return std::nullopt;
    const QString unknown = match.captured(1);
    const qsizetype length = unknown.size();
    if (length < shortestTypoName) return std::nullopt;
    // One edit up to 11 characters, two from 12, three from 18. So "usrName" (7 characters) may
    // lead to "userName", one insertion away.
    const int allowed = length > 5 ? int(length / 6) : 1;

    struct Candidate {
        QString name;
        int distance;
    };
    QList<Candidate> kept;
    QSet<QString> seen;
    for (auto it = identifier.globalMatch(source); it.hasNext();) {
        const QString name = it.next().captured(0);
        // The unknown name itself usually stands in the source; at distance 0 it would be proposed
        // as its own correction.
        if (name == unknown || seen.contains(name)) continue;
        seen.insert(name);
        const int distance = editDistance(name, unknown);
        if (distance <= allowed) kept.append({name, distance});
    }
    if (kept.isEmpty()) return std::nullopt;

    // Stable, so names at the same distance keep the order of their first appearance in the
    // source.
    std::stable_sort(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) {
        return a.distance < b.distance;
    });
    QStringList proposals;
    for (const Candidate& candidate : kept.mid(0, typoProposals))
        proposals.append(QLatin1Char('`') + candidate.name + QLatin1Char('`'));
    return QStringLiteral("un identifiant tres proche existe dans le fichier : ") +
           proposals.join(QStringLiteral(" ou ")) +
           QStringLiteral(" — c'est probablement une faute de frappe.");
}

// The distance is at least the difference in length, so a gap of 4 or more is settled without the
// full computation; 99 merely stands for "too far".
int editDistance(const QString& a, const QString& b) {
    const QStringList left = Text::characters(a);
    const QStringList right = Text::characters(b);
    if (std::abs(left.size() - right.size()) >= 4) return 99;
    return Text::editDistance(left, right);
}

} // namespace FileTools
