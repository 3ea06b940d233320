#include "diagnostics/TrendRange.h"

#include <algorithm>
#include <cmath>

namespace travo {

TimeRange TrendRange::Resolve(std::int64_t firstMs, std::int64_t lastMs) const {
    switch (mode_) {
        case RangeMode::Follow:
            return {lastMs - followSpanMs_, lastMs};
        case RangeMode::Frozen:
            return frozen_;
        case RangeMode::Whole:
            break;
    }
    return {firstMs, std::max(lastMs, firstMs + kMinTrendSpanMs)};
}

void TrendRange::Reset() {
    mode_ = RangeMode::Follow;
    followSpanMs_ = kDefaultTrendSpanMs;
}

void TrendRange::Zoom(double factor, std::int64_t anchorMs, std::int64_t firstMs,
                      std::int64_t lastMs) {
    const TimeRange now = Resolve(firstMs, lastMs);
    const auto span = static_cast<double>(now.SpanMs());
    const auto newSpan = std::clamp(static_cast<std::int64_t>(std::llround(span * factor)),
                                    kMinTrendSpanMs, kMaxTrendSpanMs);
    anchorMs = std::clamp(anchorMs, now.fromMs, now.toMs);
    // The anchor keeps its fraction of the width.
    const double fraction = span > 0 ? static_cast<double>(anchorMs - now.fromMs) / span : 1.0;
    const std::int64_t from =
        anchorMs - static_cast<std::int64_t>(std::llround(fraction * static_cast<double>(newSpan)));
    frozen_ = {from, from + newSpan};
    followSpanMs_ = newSpan;
    mode_ = RangeMode::Frozen;
}

void TrendRange::Pan(std::int64_t deltaMs, std::int64_t firstMs, std::int64_t lastMs) {
    const TimeRange now = Resolve(firstMs, lastMs);
    followSpanMs_ = now.SpanMs();
    if (now.toMs + deltaMs >= lastMs) {
        mode_ = RangeMode::Follow;
        return;
    }
    frozen_ = {now.fromMs + deltaMs, now.toMs + deltaMs};
    mode_ = RangeMode::Frozen;
}

}  // namespace travo
