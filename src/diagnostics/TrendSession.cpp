#include "diagnostics/TrendSession.h"

namespace travo {

void TrendSession::Add(const StatusReadings& readings, std::int64_t receivedMs,
                       TrendSource source) {
    if (source != source_) {
        Clear();
        source_ = source;
    }
    history_.Add(TrendSampleFrom(readings, receivedMs));
    // The history keeps times in order; the track takes the same time.
    track_.Add(readings, history_.LastTimeMs());
}

void TrendSession::Clear() {
    history_.Clear();
    track_.Clear();
    range_.Reset();
}

}  // namespace travo
