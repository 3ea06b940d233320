#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "diagnostics/DebugStatus.h"

// The five tabs of the diagnostics window as data: each row is a caption and the value label
// that the decoder fills. The window builds its tabs from this table alone.
namespace travo {

struct DebugRow {
    std::string_view caption;
    std::optional<StatusLabel> value;      // none: the row shows the signal pictures
    std::optional<StatusLabel> lineBelow;  // a second value label on the line below
};

struct DebugTab {
    std::string_view objectName;
    std::string_view caption;
    std::span<const DebugRow> left;
    std::span<const DebugRow> right;  // empty for one-column tabs
};

// "Rastreador", "Modem", "GPS", "Fila", "Status", in tab order.
std::span<const DebugTab> DebugTabs();

}  // namespace travo
