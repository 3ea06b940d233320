/*
 * Keeps a gauge's range and progress, turns the progress into a whole percentage, and reports
 * whether a change moves that percentage.
 */
#include "firmware/GaugeModel.h"

#include <algorithm>

namespace travo {

std::int32_t GaugeModel::PercentDone() const {
    if (max_ == min_) {
        return 0;
    }
    // Done in 64 bits because max minus min can exceed 32 bits. For example, progress 2 in 0..3
    // gives 200 / 3 = 66.
    const std::int64_t done = static_cast<std::int64_t>(progress_) - min_;
    const std::int64_t range = static_cast<std::int64_t>(max_) - min_;
    return static_cast<std::int32_t>(100 * done / range);
}

bool GaugeModel::SetProgress(std::int32_t value) {
    // Comparing the percentage rather than the value means a step from 5 to 9 in 0..1000 returns
    // false.
    const std::int32_t before = PercentDone();
    progress_ = std::clamp(value, min_, max_);
    return PercentDone() != before;
}

bool GaugeModel::SetMaxValue(std::int32_t value) {
    if (value == 0) {
        return true;
    }
    if (value < min_) {
        return false;
    }
    max_ = value;
    progress_ = std::min(progress_, max_);
    return true;
}

}  // namespace travo
