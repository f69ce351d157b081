#pragma once

#include "store/Project.h"

class ProjectManager;

namespace SelfTest {

/// The live agent group's temporary project "__autotest_live__" on `model`, empty: a project or
/// a bare folder of that name left by an interrupted run is removed first, so that the new one
/// gets exactly that identifier.
Project makeLiveProject(ProjectManager& pm, const QString& model);

} // namespace SelfTest
