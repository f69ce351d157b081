/*
 * Checks that the shared notification center passes each post on through its Qt signal, whose
 * arguments a QSignalSpy records as rows of QVariant, and that three notification names keep their
 * exact strings.
 */
#include "store/NotificationCenter.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

TEST(NotificationCenterTest, NamesAreTheShellsOwn) {
    EXPECT_EQ(NotificationName::agentCreatedProject, "korvu.agentCreatedProject");
    EXPECT_EQ(NotificationName::sessionExpiree, "korvu.sessionExpiree");
    EXPECT_EQ(NotificationName::cguRequise, "korvu.cguRequise");
}

TEST(NotificationCenterTest, PostReachesListenersWithItsObject) {
    NotificationCenter& center = NotificationCenter::shared();
    QSignalSpy posted(&center, &NotificationCenter::posted);

    center.post(NotificationName::agentCreatedProject, QStringLiteral("Mon_Projet_"));
    center.post(NotificationName::sessionExpiree);

    ASSERT_EQ(posted.size(), 2);
    EXPECT_EQ(posted[0][0].toString(), NotificationName::agentCreatedProject);
    EXPECT_EQ(posted[0][1].toString(), "Mon_Projet_");
    EXPECT_EQ(posted[1][0].toString(), NotificationName::sessionExpiree);
    // A post without an object still carries a second argument: an invalid QVariant, not an empty
    // string.
    EXPECT_FALSE(posted[1][1].isValid());
}
