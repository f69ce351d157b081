#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QtGlobal>
#include <utility>
#include <vector>

/// Cutting a text of any shape into what a view can lay out: its lines (CR, LF and CRLF all
/// end one), rows of bounded length, a head of bounded size with the line that says it was cut,
/// and names bounded for the accessibility bus. Pure functions, safe on any thread.
namespace TextCuts {

/// Where each line starts; none for an empty text. A line break ends its line: a text ending
/// in a break has no empty last line.
QList<qsizetype> lineStarts(QStringView text);

/// Where the line break at `at` ends (past CR, LF or CRLF), or `at` when there is none.
qsizetype breakEnd(QStringView text, qsizetype at);

/// Where the line that starts at `start` ends, before its break.
qsizetype lineEnd(QStringView text, qsizetype start);

/// Where to end a piece that starts at `start` and may hold at most `length` units, before
/// `end`: never between the two halves of a character.
qsizetype pieceEnd(QStringView text, qsizetype start, qsizetype length, qsizetype end);

/// Where the rows of at most `columns` characters start: every line cut into pieces. Kept as
/// the distance from one row to the next (a row with its break is never longer than 65,535
/// units; a longer step, past an uncut line or from a list made elsewhere, is kept aside), with
/// a full position every few rows: two bytes a row, however many.
class RowStarts {
public:
    RowStarts() = default;
    /// The rows of `text` for `columns` characters (at least 8, at most 60,000).
    RowStarts(QStringView text, int columns);
    /// Rows that start at `starts`, in order.
    static RowStarts fromList(const QList<qsizetype>& starts);
    /// Where the lines of `text` start, as lineStarts() finds them, uncut: counted first, so
    /// that the rows take what they need and no more.
    static RowStarts lines(QStringView text);

    [[nodiscard]] qsizetype size() const { return qsizetype(m_steps.size()); }
    [[nodiscard]] bool isEmpty() const { return m_steps.empty(); }
    [[nodiscard]] qsizetype at(qsizetype row) const;
    /// The row that holds the unit at `offset` (the last row past the end, 0 when empty).
    [[nodiscard]] qsizetype rowOf(qsizetype offset) const;
    [[nodiscard]] QList<qsizetype> toList() const;

private:
    static constexpr qsizetype every = 64;
    static constexpr quint16 far = 0xFFFF;
    void append(qsizetype start);
    [[nodiscard]] qsizetype step(qsizetype row, qsizetype start) const;

    // The start of rows 0, every, 2 * every...
    std::vector<qsizetype> m_marks;
    // From the row before (0 for a marked row).
    std::vector<quint16> m_steps;
    // (row, start) of the rows whose step is `far`.
    std::vector<std::pair<qsizetype, qsizetype>> m_far;
    // The last row's start, as rows are added.
    qsizetype m_last = 0;
};

/// The characters a view shows of a text it cannot show whole.
struct Head {
    qsizetype shown = 0; // units of the text shown
    bool cut = false;
};

/// How much of `text` to show within `limit` units: all of it when it fits, else up to the
/// last line end in the second half of the limit, else the limit; never between the two halves
/// of a character.
Head head(QStringView text, qsizetype limit);

/// A count written the French way: "50 000" (groups of three set apart by a narrow no-break
/// space), whatever the system's language.
QString number(qint64 n);

/// The line of ours after a cut head: how much is shown of how much, and how to get it whole
/// (`how`, a sentence of the view's own).
QString cutNote(qsizetype shown, qsizetype total, const QString& how);

/// At most `limit` units of a line, with "…" when cut (never between the two halves of a
/// character): a line shown whole on one row.
QString boundedLine(const QString& line, qsizetype limit = 500);

/// A name for the accessibility bus: at most `limit` characters on one line, with "…" when cut;
/// its embeddings, overrides and isolates left out.
QString boundedName(QStringView text, qsizetype limit = 300);

/// Whether a character is drawn as nothing and may reorder the text around it: bidi marks,
/// embeddings, overrides and isolates, zero-width spaces, the byte-order mark, tags. The
/// joiners are not: emoji sequences and several scripts need them to draw their letters.
bool isFormatControl(char32_t c);

/// `text` without its format controls (above): what a text from outside carries into a line of
/// ours, a notification or a prompt.
QString withoutFormatControls(QStringView text);

/// How many items of a list from outside (plan steps, a question's options) a view shows, and
/// how long each may be.
inline constexpr qsizetype itemsShown = 100;
inline constexpr qsizetype itemLength = 500;

/// The first `count` items of a list, each at most `length` units with "…" when cut.
QStringList shownItems(const QStringList& items, qsizetype count = itemsShown,
                       qsizetype length = itemLength);

/// The line of ours under a list cut to its first `shown` items of `total`, then `how` (a
/// sentence of the view's own, or none); empty when nothing was left out.
QString listNote(qsizetype shown, qsizetype total, const QString& how = {});

/// A name from outside standing in a line of ours: in a first-strong isolate, its own
/// embeddings, overrides and isolates dropped, so that it can reorder nothing around it.
QString isolated(QStringView text);

/// The text with its embeddings, overrides and isolates left out: read aloud, nothing orders it.
QString withoutBidiControls(QStringView text);

} // namespace TextCuts
