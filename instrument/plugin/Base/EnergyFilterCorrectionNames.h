#pragma once
// The names the server uses for the in-column filter's alignments and corrections, by filter type
// and server version.

#include "Kelvo/EnergyFilterInterfaces.h"

#include <Keelson/TemServerVersion.h>

#include <string>

namespace Qyr::Tem::Kelvo::Base {

// Versions before 7 keep the name; from 7 on the filter type's list maps it (type A list A, type
// B list B, type C list C), and on 7.6 and 7.7 type B uses list D instead. A name missing from its
// list stays as it is; the comparison is exact.
std::string TranslateCorrectionName(const std::string& name, QyrEnergyFilterType type, const VersionInfo& version);

} // namespace Qyr::Tem::Kelvo::Base
