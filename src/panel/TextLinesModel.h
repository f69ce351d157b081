#pragma once

// The rows of a large text now live with the shared controls, for every view.
#include "ui/controls/TextLinesModel.h"
