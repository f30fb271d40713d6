#pragma once

#include "notes/memorybudget_p.h"

// For tests only: where currentMemoryFigures finds the cgroups' figures, so that a test can point
// it at folders it makes. The system's own in the program.
extern CgroupPaths cgroupPaths;
