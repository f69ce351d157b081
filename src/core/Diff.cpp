#include "core/Diff.h"

#include "core/TextCuts.h"

#include <QHash>
#include <QHashFunctions>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace Diff {

namespace {

struct Step {
    Line::Kind kind;
    QString text;
    std::optional<int> oldNumber;
    std::optional<int> newNumber;
};

// A text's lines as the views count them: CR, LF and CRLF each end a line, and a text that
// ends in a break has no empty last line.
QStringList splitLines(const QString& text) {
    QStringList lines;
    for (const qsizetype start : TextCuts::lineStarts(text))
        lines.append(text.mid(start, TextCuts::lineEnd(text, start) - start));
    return lines;
}

// The walk needs, at each unequal pair (i, j), the lengths of the longest common subsequences
// of the suffixes starting at (i + 1, j) and (i, j + 1), the cells of the classic full table
// filled from the bottom right. Instead of keeping all its rows, this keeps every stride-th
// row from one bottom-up pass, and rebuilds the band of rows the walk is in from the
// checkpoint below it. The cells are the same numbers, so the walk (and its tie rule) is
// unchanged, in about 2 * sqrt(n) rows of memory for twice the filling time.
template <typename Cell>
class SuffixTable {
public:
    SuffixTable(const std::vector<int>& oldIds, const std::vector<int>& newIds)
        : a(oldIds)
        , b(newIds)
        , n(int(a.size()))
        , m(int(b.size()))
        , width(size_t(m) + 1)
        , stride(std::max(1, int(std::ceil(std::sqrt(double(n)))))) {
        std::vector<Cell> below(width, 0);
        std::vector<Cell> row(width, 0);
        checkpoints.resize(size_t(n / stride + 1));
        for (int i = n - 1; i >= 0; --i) {
            fillRow(i, below.data(), row.data());
            if (i % stride == 0 && i > 0) checkpoints[size_t(i / stride)] = row;
            std::swap(below, row);
        }
    }

    // Makes rows i and i + 1 readable; the walk only moves down, so each band is built once.
    void moveTo(int i) {
        const int first = (i / stride) * stride;
        if (first != bandFirst) loadBand(first);
    }

    // A row of the current band.
    Cell at(int i, int j) const { return band[size_t(i - bandFirst) * width + size_t(j)]; }

private:
    void fillRow(int i, const Cell* below, Cell* row) const {
        row[m] = 0;
        const int oldId = a[size_t(i)];
        for (int j = m - 1; j >= 0; --j)
            row[j] =
                oldId == b[size_t(j)] ? Cell(below[j + 1] + 1) : std::max(below[j], row[j + 1]);
    }

    void loadBand(int first) {
        const int last = std::min(first + stride, n); // its row comes from a checkpoint or is 0
        band.assign(size_t(last - first + 1) * width, 0);
        if (last < n)
            std::copy(checkpoints[size_t(last / stride)].begin(),
                      checkpoints[size_t(last / stride)].end(),
                      band.begin() + ptrdiff_t(size_t(last - first) * width));
        for (int i = last - 1; i >= first; --i)
            fillRow(i, &band[size_t(i + 1 - first) * width], &band[size_t(i - first) * width]);
        bandFirst = first;
    }

    const std::vector<int>& a;
    const std::vector<int>& b;
    const int n;
    const int m;
    const size_t width;
    const int stride;
    std::vector<std::vector<Cell>> checkpoints;
    std::vector<Cell> band;
    int bandFirst = -1;
};

template <typename Cell>
void walk(const QStringList& oldLines, const QStringList& newLines, const std::vector<int>& a,
          const std::vector<int>& b, int start, QList<Step>& steps) {
    // Lines of the common prefix pair up before any unequal pair is met, and the cells below
    // and right of it never look at them: the table only covers what follows.
    const std::vector<int> oldRest(a.begin() + start, a.end());
    const std::vector<int> newRest(b.begin() + start, b.end());
    SuffixTable<Cell> table(oldRest, newRest);
    const int n = int(oldRest.size());
    const int m = int(newRest.size());
    int i = 0;
    int j = 0;
    while (i < n && j < m) {
        const int oldIndex = start + i;
        const int newIndex = start + j;
        if (oldRest[size_t(i)] == newRest[size_t(j)]) {
            steps.append({Line::Kind::context, oldLines.at(oldIndex), oldIndex + 1, newIndex + 1});
            ++i;
            ++j;
            continue;
        }
        table.moveTo(i);
        if (table.at(i + 1, j) < table.at(i, j + 1)) {
            steps.append({Line::Kind::added, newLines.at(newIndex), std::nullopt, newIndex + 1});
            ++j;
        } else {
            // Ties remove first.
            steps.append({Line::Kind::removed, oldLines.at(oldIndex), oldIndex + 1, std::nullopt});
            ++i;
        }
    }
    for (; i < n; ++i)
        steps.append({Line::Kind::removed, oldLines.at(start + i), start + i + 1, std::nullopt});
    for (; j < m; ++j)
        steps.append({Line::Kind::added, newLines.at(start + j), std::nullopt, start + j + 1});
}

QList<Step> differenceWalk(const QStringList& oldLines, const QStringList& newLines) {
    // Lines become small integers so the table compares numbers, not texts.
    QHash<QString, int> ids;
    auto idsOf = [&ids](const QStringList& lines) {
        std::vector<int> result;
        result.reserve(size_t(lines.size()));
        for (const QString& line : lines) {
            auto it = ids.constFind(line);
            if (it == ids.constEnd()) it = ids.insert(line, int(ids.size()));
            result.push_back(it.value());
        }
        return result;
    };
    const std::vector<int> a = idsOf(oldLines);
    const std::vector<int> b = idsOf(newLines);

    QList<Step> steps;
    int start = 0;
    while (start < int(a.size()) && start < int(b.size()) && a[size_t(start)] == b[size_t(start)]) {
        steps.append({Line::Kind::context, oldLines.at(start), start + 1, start + 1});
        ++start;
    }
    // A cell never exceeds the shorter side's length.
    const qsizetype shorter = std::min(a.size(), b.size()) - size_t(start);
    if (shorter <= std::numeric_limits<quint16>::max())
        walk<quint16>(oldLines, newLines, a, b, start, steps);
    else
        walk<quint32>(oldLines, newLines, a, b, start, steps);
    return steps;
}

QString gapText(int hidden) {
    const QString plural = hidden == 1 ? QString() : QStringLiteral("s");
    return QStringLiteral("%1 ligne%2 inchangee%2").arg(hidden).arg(plural);
}

QList<Line> condense(const QList<Step>& steps, int context) {
    QList<Line> lines;
    if (steps.isEmpty()) return lines;
    const qsizetype count = steps.size();
    std::vector<bool> keep(size_t(count), false);
    for (qsizetype i = 0; i < count; ++i) {
        if (steps.at(i).kind == Line::Kind::context) continue;
        const qsizetype last = std::min(i + context, count - 1);
        for (qsizetype k = std::max<qsizetype>(0, i - context); k <= last; ++k)
            keep[size_t(k)] = true;
    }
    int skipped = 0;
    for (qsizetype i = 0; i < count; ++i) {
        if (!keep[size_t(i)]) {
            ++skipped;
            continue;
        }
        if (skipped > 0) {
            lines.append({QUuid::createUuid(), Line::Kind::gap, gapText(skipped), {}, {}});
            skipped = 0;
        }
        const Step& step = steps.at(i);
        lines.append({QUuid::createUuid(), step.kind, step.text, step.oldNumber, step.newNumber});
    }
    if (skipped > 0) lines.append({QUuid::createUuid(), Line::Kind::gap, gapText(skipped), {}, {}});
    return lines;
}

} // namespace

size_t qHash(const Line& line, size_t seed) {
    return qHashMulti(seed, line.id, int(line.kind), line.text, line.oldNumber.value_or(-1),
                      line.newNumber.value_or(-1));
}

QString rawValue(Line::Kind kind) {
    switch (kind) {
    case Line::Kind::added:
        return QStringLiteral("added");
    case Line::Kind::removed:
        return QStringLiteral("removed");
    case Line::Kind::context:
        return QStringLiteral("context");
    case Line::Kind::gap:
        return QStringLiteral("gap");
    }
    return {};
}

std::optional<Line::Kind> kindFromRawValue(const QString& raw) {
    for (const Line::Kind kind :
         {Line::Kind::added, Line::Kind::removed, Line::Kind::context, Line::Kind::gap}) {
        if (rawValue(kind) == raw) return kind;
    }
    return std::nullopt;
}

std::optional<QList<Line>> compute(const QString& before, const QString& after, int context,
                                   int maxLines) {
    const QStringList oldLines = splitLines(before);
    const QStringList newLines = splitLines(after);
    if (oldLines.size() > maxLines || newLines.size() > maxLines) return std::nullopt;
    if (oldLines == newLines) return QList<Line>();
    return condense(differenceWalk(oldLines, newLines), std::max(0, context));
}

QString encode(const QList<Line>& lines) {
    QStringList encoded;
    encoded.reserve(lines.size());
    for (const Line& line : lines) {
        QChar prefix;
        switch (line.kind) {
        case Line::Kind::added:
            prefix = u'+';
            break;
        case Line::Kind::removed:
            prefix = u'-';
            break;
        case Line::Kind::context:
            prefix = u' ';
            break;
        case Line::Kind::gap:
            prefix = u'@';
            break;
        }
        encoded.append(prefix + line.text);
    }
    return encoded.join(u'\n');
}

QList<Line> decode(const QString& encoded) {
    QList<Line> lines;
    for (const QString& line : encoded.split(u'\n', Qt::SkipEmptyParts)) {
        Line::Kind kind = Line::Kind::context;
        if (line.front() == u'+')
            kind = Line::Kind::added;
        else if (line.front() == u'-')
            kind = Line::Kind::removed;
        else if (line.front() == u'@')
            kind = Line::Kind::gap;
        // The prefix is one code point. Cutting a whole grapheme instead would take a combining
        // mark that starts the text along with an ASCII prefix.
        const qsizetype prefixLength =
            line.front().isHighSurrogate() && line.size() > 1 && line.at(1).isLowSurrogate() ? 2
                                                                                             : 1;
        lines.append({QUuid::createUuid(), kind, line.mid(prefixLength), {}, {}});
    }
    return lines;
}

Stats stats(const QList<Line>& lines) {
    Stats result;
    for (const Line& line : lines) {
        if (line.kind == Line::Kind::added)
            ++result.added;
        else if (line.kind == Line::Kind::removed)
            ++result.removed;
    }
    return result;
}

} // namespace Diff
