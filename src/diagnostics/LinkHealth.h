#pragma once

#include <string>

#include "link/LinkCounters.h"

namespace travo {

// One line on the link's health for the Debug window (UTF-8): frames received, frames dropped
// by reason, requests without an answer.
std::string LinkHealthText(const LinkCounters& counters);

}  // namespace travo
