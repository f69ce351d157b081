/*
 * Turns values of the chat view into the texts, flags and rows it displays. Much of the work is
 * handed to the transcript's helper classes, with this code converting between their C++ types and
 * the strings, maps and lists QML can hold. The limits on how much of a long diff or output is
 * shown are applied here. No call leaves state behind for the next one.
 */
#include "ui/main/chat/ChatFormat.h"

#include "core/Diff.h"
#include "core/TextCuts.h"
#include "ui/main/chat/Base64Image.h"
#include "ui/main/chat/PlanProgress.h"
#include "ui/main/chat/QuestionChoice.h"
#include "ui/main/chat/StatusLabels.h"
#include "ui/main/chat/ToolBlockFacts.h"
#include "ui/main/chat/ToolRunFacts.h"
#include "ui/main/chat/TranscriptSlots.h"

#include <QTextBoundaryFinder>

QString ChatFormat::elapsedLabel(const QDateTime& since, const QDateTime& now) {
    return StatusLabels::elapsedLabel(since, now);
}

QString ChatFormat::volumeLabel(qint64 chars) {
    return StatusLabels::volumeLabel(chars);
}

bool ChatFormat::cursorOn(const QDateTime& now) {
    return StatusLabels::cursorOn(now);
}

double ChatFormat::gaugeFill(double fraction, double width) {
    return StatusLabels::gaugeFill(fraction, width);
}

bool ChatFormat::atBottom(double anchorTop, double areaBottom) {
    return StatusLabels::atBottom(anchorTop, areaBottom);
}

QString ChatFormat::toolTag(const QVariantMap& tool, bool running) {
    // Only the error flag is copied into the call given to statusTag. Both keys are ones
    // ChatItemsModel::toolValue writes, and a missing key reads as false.
    ToolInvocation call;
    call.isError = tool.value(QStringLiteral("isError")).toBool();
    return ToolBlockFacts::statusTag(call, running,
                                     tool.value(QStringLiteral("recovered")).toBool());
}

QString ChatFormat::runTag(bool live, int errors) {
    ToolRunFacts facts;
    facts.errors = errors;
    return facts.tag(live);
}

bool ChatFormat::canRetry(const QString& role, bool endsTranscript, bool streaming) {
    return TranscriptSlots::canRetry(role, endsTranscript, streaming);
}

QString ChatFormat::elapsedText(double seconds) {
    // The negated comparison refuses NaN as well as short times, and also the -1 that
    // ChatItemsModel gives for a message without a time.
    if (!(seconds > 0.05)) return {};
    return QString::asprintf("· %.1fs", seconds);
}

QVariantList ChatFormat::questionClicked(const QVariantList& selected, int index, bool multiple) {
    QList<int> ticked;
    for (const QVariant& value : selected)
        ticked.append(value.toInt());
    QVariantList changed;
    for (const int value : QuestionChoice::clicked(ticked, index, multiple))
        changed.append(value);
    return changed;
}

QVariantList ChatFormat::diffLines(const QString& diff) {
    QVariantList lines;
    // As many lines as the agent keeps of a diff, however many a stored one holds.
    constexpr int kept = 400;
    // `end` moves from one line break to the next and stops at the 400th, so first(end) keeps 400
    // lines without that last break. With fewer lines the search ends at -1 and the whole diff is
    // decoded: "a\nb" finds a break at 1, then none. Cutting before decoding keeps the dropped
    // lines from being decoded at all.
    qsizetype end = -1;
    for (int line = 0; line < kept && end + 1 < diff.size(); ++line) {
        end = diff.indexOf(u'\n', end + 1);
        if (end < 0) break;
    }
    for (const Diff::Line& line : Diff::decode(end < 0 ? diff : diff.first(end)))
        lines.append(QVariantMap{{QStringLiteral("kind"), Diff::rawValue(line.kind)},
                                 {QStringLiteral("text"), TextCuts::boundedLine(line.text)}});
    return lines;
}

QString ChatFormat::checklistState(int index, int current) {
    switch (PlanProgress::checklistState(index, current)) {
    case PlanProgress::StepState::done:
        return QStringLiteral("done");
    case PlanProgress::StepState::inProgress:
        return QStringLiteral("current");
    case PlanProgress::StepState::toDo:
        break;
    }
    return QStringLiteral("pending");
}

QString ChatFormat::outputText(const QString& output) {
    if (output.isEmpty()) return QStringLiteral("(vide)");
    // Whole characters: a pair of surrogates is never cut in two.
    qsizetype end = 0;
    int counted = 0;
    // `counted` counts characters while `end` counts UTF-16 units, so 20000 emoji outside the
    // basic plane give 40000 units. The end + 1 test keeps a high surrogate in last place from
    // stepping past the text.
    while (end < output.size() && counted < 20000) {
        end += output.at(end).isHighSurrogate() && end + 1 < output.size() ? 2 : 1;
        ++counted;
    }
    return output.left(end);
}

QString ChatFormat::outputNote(const QString& output) {
    const qsizetype shown = outputText(output).size();
    // Both sizes are in UTF-16 units. An empty output shows "(vide)", 6 units against 0, so the
    // test must be >= for it to get no note.
    if (shown >= output.size()) return {};
    return TextCuts::cutNote(shown, output.size(),
                             QStringLiteral("Copie la sortie pour la lire en entier."));
}

bool ChatFormat::isImage(const QString& base64) {
    return !Base64Image::decode(base64).isNull();
}
