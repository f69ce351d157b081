/*
 * Checks how mission records pass between JSON and Mission values, and which status and labels a
 * mission reports. The JSON tests start from one accepted record that is decoded, written back or
 * spoiled in a single place, so a failing case points at that one change. The other tests build
 * missions with Mission::create, passing the current time in where the result depends on it.
 * Nothing touches the disk: encodeList and decodeList exchange bytes in memory.
 */
#include "missions/Mission.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// Seconds since 1 January 2001 UTC, the file's date origin.
QDateTime referenceDate(double seconds) {
    // The seconds become whole milliseconds, so 700000000.5 keeps its half second as 500 ms, while
    // anything finer than a millisecond is cut off.
    return QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).addMSecs(qint64(seconds * 1000));
}

QJsonObject minimalObject() {
    // The spaces around the prompt and the half second must survive decoding, and the unknown key
    // must be ignored. The id is in lower case, which makes the change to capitals on writing
    // visible.
    return QJsonObject{
        {"id", "1b4e28ba-2fa1-11d2-883f-0016d3cca427"},
        {"projectId", "demo"},
        {"prompt", "  Fais le menage  "},
        {"status", "terminee"},
        {"createdAt", 700000000.5},
        {"summary", "Fait."},
        {"filesChanged", QJsonArray{"a.txt", "b/c.md"}},
        {"stepCount", 12},
        {"unknownKey", true},
    };
}

TEST(Mission, DecodesAnOldRecordWithoutScheduleOrRecurrence) {
    const auto mission = Mission::fromJson(minimalObject());
    ASSERT_TRUE(mission);
    EXPECT_EQ(mission->id, QUuid("1b4e28ba-2fa1-11d2-883f-0016d3cca427"));
    EXPECT_EQ(mission->prompt, "  Fais le menage  ");
    EXPECT_EQ(mission->status, Mission::Status::terminee);
    EXPECT_EQ(mission->createdAt, referenceDate(700000000.5));
    EXPECT_EQ(mission->filesChanged, (QStringList{"a.txt", "b/c.md"}));
    EXPECT_EQ(mission->stepCount, 12);
    // A key missing here leaves its optional empty and the record valid, unlike a missing summary
    // or stepCount.
    EXPECT_FALSE(mission->scheduledFor);
    EXPECT_FALSE(mission->recurrence);
    EXPECT_FALSE(mission->conversationId);
}

TEST(Mission, WritesUpperCaseIdsAndReferenceDatesAndLeavesOutAbsentFields) {
    // Dereferenced unchecked, so this test relies on minimalObject being a record that decodes.
    Mission mission = *Mission::fromJson(minimalObject());
    QJsonObject written = mission.toJson();
    EXPECT_EQ(written.value("id").toString(), "1B4E28BA-2FA1-11D2-883F-0016D3CCA427");
    EXPECT_DOUBLE_EQ(written.value("createdAt").toDouble(), 700000000.5);
    for (const char* key :
         {"scheduledFor", "recurrence", "startedAt", "finishedAt", "conversationId"})
        EXPECT_FALSE(written.contains(key)) << key;

    mission.scheduledFor = referenceDate(700003600);
    mission.recurrence = Recurrence::hebdomadaire;
    mission.startedAt = referenceDate(700000001);
    mission.finishedAt = referenceDate(700000126);
    mission.conversationId = "chat_1";
    written = mission.toJson();
    EXPECT_EQ(written.value("recurrence").toString(), "hebdomadaire");
    EXPECT_DOUBLE_EQ(written.value("scheduledFor").toDouble(), 700003600);

    // The second mission has neither schedule nor recurrence, so the list mixes a full record with
    // a sparse one.
    const QByteArray file = Mission::encodeList({mission, Mission::create("p", "q", {}, {})});
    EXPECT_FALSE(file.contains('\n'));
    const auto back = Mission::decodeList(file);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 2);
    EXPECT_EQ(back->at(0), mission);
    // Equal missions must hash alike, or a QSet or QHash could hold the same mission twice.
    EXPECT_EQ(qHash(back->at(0)), qHash(mission));
    EXPECT_EQ(Mission::decodeList("[]"), QList<Mission>());
}

// The name becomes part of the test's name, so it must consist of letters and digits. breakIt
// spoils a good record in place.
struct BrokenRecord {
    const char* name;
    std::function<void(QJsonObject&)> breakIt;
};

// GoogleTest finds this overload through the argument's namespace and prints the case name instead
// of the struct's raw bytes.
void PrintTo(const BrokenRecord& record, std::ostream* os) {
    *os << record.name;
}

class MissionBrokenFile : public testing::TestWithParam<BrokenRecord> {};

// One bad record makes the whole file unreadable.
TEST_P(MissionBrokenFile, IsUnreadableAsAWhole) {
    QJsonObject bad = minimalObject();
    GetParam().breakIt(bad);
    // The intact record comes first, so a decoder that merely skipped bad entries would return one
    // mission and fail here.
    const QJsonArray array{minimalObject(), bad};
    EXPECT_FALSE(Mission::decodeList(QJsonDocument(array).toJson()));
}

INSTANTIATE_TEST_SUITE_P(
    Mission, MissionBrokenFile,
    testing::Values(
        BrokenRecord{"UnknownStatus", [](QJsonObject& o) { o["status"] = "enPause"; }},
        BrokenRecord{"NoSummary", [](QJsonObject& o) { o.remove("summary"); }},
        BrokenRecord{"NoStepCount", [](QJsonObject& o) { o.remove("stepCount"); }},
        BrokenRecord{"FractionalStepCount", [](QJsonObject& o) { o["stepCount"] = 1.5; }},
        BrokenRecord{"DateAsText", [](QJsonObject& o) { o["createdAt"] = "2024-01-01"; }},
        BrokenRecord{"UnknownRecurrence", [](QJsonObject& o) { o["recurrence"] = "mensuelle"; }},
        BrokenRecord{"FileNotText", [](QJsonObject& o) { o["filesChanged"] = QJsonArray{1}; }},
        BrokenRecord{"BadId", [](QJsonObject& o) { o["id"] = "not-a-uuid"; }}),
    [](const testing::TestParamInfo<BrokenRecord>& info) { return info.param.name; });

TEST(Mission, StartsScheduledOnlyWhenTheTimeLiesAfterNow) {
    // A fixed time is passed in, so the outcome does not hang on the clock: the same instant or 5
    // s earlier gives enAttente, 1 s later gives programmee.
    const QDateTime now = referenceDate(700000000);
    EXPECT_EQ(Mission::create("p", "q", now, {}, now).status, Mission::Status::enAttente);
    EXPECT_EQ(Mission::create("p", "q", now.addSecs(-5), {}, now).status,
              Mission::Status::enAttente);
    EXPECT_EQ(Mission::create("p", "q", now.addSecs(1), {}, now).status,
              Mission::Status::programmee);
    EXPECT_EQ(Mission::create("p", "q", {}, {}, now).status, Mission::Status::enAttente);
    EXPECT_TRUE(Mission::create("p", "q", {}, {}, now).isPending());
}

TEST(Mission, LabelsTheRunDuration) {
    struct Case {
        double seconds;
        const char* label;
    };
    // Part seconds are cut, not rounded, and a negative span counts as zero. From 60 s on the
    // label has minutes and two-digit seconds but no hours: 3725 = 62 * 60 + 5 gives "62 min 05".
    for (const Case c : {Case{-3, "0 s"}, Case{0, "0 s"}, Case{42, "42 s"}, Case{59.9, "59 s"},
                         Case{60, "1 min 00"}, Case{125, "2 min 05"}, Case{3725, "62 min 05"}}) {
        Mission mission = Mission::create("p", "q", {}, {});
        mission.startedAt = referenceDate(700000000);
        mission.finishedAt = referenceDate(700000000 + c.seconds);
        EXPECT_EQ(mission.durationLabel(), QString(c.label)) << c.seconds;
    }
    Mission unfinished = Mission::create("p", "q", {}, {});
    // A start without a finish gives no label at all, not "0 s".
    unfinished.startedAt = referenceDate(1);
    EXPECT_FALSE(unfinished.durationLabel());
}

TEST(Mission, StatusLabelsAndRawValues) {
    const std::pair<Mission::Status, const char*> rows[] = {
        {Mission::Status::programmee, "Programmée"}, {Mission::Status::enAttente, "En attente"},
        {Mission::Status::enCours, "En cours"},      {Mission::Status::terminee, "Terminée"},
        {Mission::Status::bloquee, "Bloquée"},       {Mission::Status::interrompue, "Interrompue"},
    };
    for (const auto& [status, label] : rows) {
        EXPECT_EQ(Mission::label(status), QString::fromUtf8(label));
        EXPECT_EQ(Mission::statusFromRawValue(Mission::rawValue(status)), status);
    }
    // The round trip above would still pass if a raw value were renamed; this pins one spelling as
    // text.
    EXPECT_EQ(Mission::rawValue(Mission::Status::enAttente), "enAttente");
}

} // namespace
