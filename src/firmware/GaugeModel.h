#pragma once

#include <cstdint>

// The progress gauge of the update window, without the drawing: its value range, the clamping
// and the percentage it shows. The widget draws what this says.
namespace travo {

class GaugeModel {
public:
    std::int32_t minValue() const { return min_; }
    std::int32_t maxValue() const { return max_; }
    std::int32_t progress() const { return progress_; }

    // floor(100 * (progress - min) / (max - min)); 0 when max equals min.
    std::int32_t PercentDone() const;

    // Clamps to [min, max]. Returns true when the percentage changed (the bar is redrawn).
    bool SetProgress(std::int32_t value);

    // 0 is ignored (the maximum stays); a value below the minimum is refused (false). A
    // progress above the new maximum is lowered to it.
    bool SetMaxValue(std::int32_t value);

private:
    std::int32_t min_ = 0;
    std::int32_t max_ = 100;
    std::int32_t progress_ = 0;
};

}  // namespace travo
