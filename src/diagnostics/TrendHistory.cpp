#include "diagnostics/TrendHistory.h"

#include <algorithm>
#include <limits>

namespace travo {
namespace {

constexpr float kNoValue = std::numeric_limits<float>::quiet_NaN();

constexpr std::uint8_t kRssiUnknown = 99;

TrendBucket EmptyBucket() {
    return {kNoValue, kNoValue, kNoValue, kNoValue, false};
}

}  // namespace

TrendSample TrendSampleFrom(const StatusReadings& readings, std::int64_t timeMs) {
    TrendSample sample;
    sample.timeMs = timeMs;
    auto set = [&sample](TrendSeries series, float value) {
        sample.values[IndexOf(series)] = value;
    };
    set(TrendSeries::Rssi, readings.rssi == kRssiUnknown ? kNoValue : readings.rssi);
    set(TrendSeries::ExtVoltage, static_cast<float>(readings.extBatteryCentivolts) / 100.0f);
    set(TrendSeries::IntVoltage, static_cast<float>(readings.intBatteryCentivolts) / 100.0f);
    // Without a fix the module's speed and HDOP describe no position: a gap, not a zero.
    const bool fix = readings.gpsFixValid;
    set(TrendSeries::Speed, fix ? static_cast<float>(readings.speed) : kNoValue);
    set(TrendSeries::Hdop, fix ? static_cast<float>(readings.hdop) : kNoValue);
    set(TrendSeries::GpsFix, fix ? 1.0f : 0.0f);
    set(TrendSeries::Gprs, readings.gprsRegistered ? 1.0f : 0.0f);
    return sample;
}

void TrendHistory::Add(TrendSample sample) {
    if (!empty()) {
        sample.timeMs = std::max(sample.timeMs, LastTimeMs());
    }
    samples_.Push(sample);
}

std::size_t TrendHistory::LowerBound(std::int64_t timeMs) const {
    std::size_t low = 0;
    std::size_t high = size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (samples_[middle].timeMs < timeMs) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

void DecimateTrend(const TrendHistory& history, std::int64_t fromMs, std::int64_t toMs,
                   std::size_t count, TrendBuckets& out) {
    for (auto& buckets : out) {
        buckets.assign(count, EmptyBucket());
    }
    if (count == 0 || toMs <= fromMs) {
        return;
    }
    const std::int64_t span = toMs - fromMs;
    const auto buckets = static_cast<std::int64_t>(count);

    // Per series: whether a gap has been seen since its last valid value.
    std::array<bool, kTrendSeriesCount> pendingBreak{};
    // Whether the sample before the range breaks the first line matters not: nothing is drawn
    // to the left of the range.
    std::int64_t previousMs = std::numeric_limits<std::int64_t>::min();

    // Sample time t falls into bucket floor((t - fromMs) * count / span); the bucket changes
    // where t - fromMs reaches ceil((index + 1) * span / count), so one division per bucket
    // rather than one per sample.
    std::size_t index = 0;
    auto boundaryAfter = [&](std::size_t bucket) {
        return fromMs + (static_cast<std::int64_t>(bucket + 1) * span + buckets - 1) / buckets;
    };
    std::int64_t nextBoundary = boundaryAfter(0);
    for (std::size_t i = history.LowerBound(fromMs); i < history.size(); ++i) {
        const TrendSample& sample = history[i];
        if (sample.timeMs >= toMs) {
            break;
        }
        const bool pause = previousMs != std::numeric_limits<std::int64_t>::min() &&
                           sample.timeMs - previousMs > kTrendJoinGapMs;
        previousMs = sample.timeMs;
        while (sample.timeMs >= nextBoundary && index + 1 < count) {
            ++index;
            nextBoundary = boundaryAfter(index);
        }
        for (std::size_t s = 0; s < kTrendSeriesCount; ++s) {
            const float value = sample.values[s];
            if (pause) {
                pendingBreak[s] = true;
            }
            if (std::isnan(value)) {
                pendingBreak[s] = true;
                continue;
            }
            TrendBucket& bucket = out[s][index];
            if (!bucket.HasData()) {
                bucket = {value, value, value, value, pendingBreak[s]};
            } else {
                bucket.min = std::min(bucket.min, value);
                bucket.max = std::max(bucket.max, value);
                bucket.last = value;
            }
            pendingBreak[s] = false;
        }
    }
}

}  // namespace travo
