// Cam table files (".kvCAM") as the cam editor writes them, for the factory tree: the header,
// then the record with the fields the customization reads (the rest of it zeros).
#pragma once

#include <string>

#include "production/CamTable.h"

namespace tessar::factory {

std::string CamFileBytes(const production::CamTable& table);

// The cam of the simulated line: one turn of 3600 units whose points rise from 0 to the
// maximum position in steps of 20 (point i at 20·i), with offset, encoder, velocity and
// smoothing settings of their own.
production::CamTable SimulatedCamTable();

}  // namespace tessar::factory
