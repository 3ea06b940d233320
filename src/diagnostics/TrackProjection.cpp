/*
 * Turns status records into track points: each plausible fix is projected onto a flat map about
 * the session's first fix, then checked against the previous fix by comparing their great-circle
 * distance with what the two speeds allow in the time between them. Add keeps record times
 * non-decreasing and marks a gap after a fixless record or a pause longer than kTrendJoinGapMs.
 * The jump count is kept in step with the points the ring holds, and Clear starts a new session
 * under a new generation.
 */
#include "diagnostics/TrackProjection.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "diagnostics/TrendHistory.h"

namespace travo {
namespace {

constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;

}  // namespace

LocalProjection::LocalProjection(GeoPoint origin)
    : origin_(origin),
      metresPerDegreeY_(kEarthRadiusMetres * kRadiansPerDegree),
      metresPerDegreeX_(metresPerDegreeY_ * std::cos(origin.latitude * kRadiansPerDegree)) {}

LocalPoint LocalProjection::Project(GeoPoint point) const {
    double dLon = point.longitude - origin_.longitude;
    // The short way round across the date line.
    if (dLon > 180.0) {
        // For example, origin 179.5 and point -179.5 give -359 here, which becomes +1: one degree
        // east rather than 359 west.
        dLon -= 360.0;
    } else if (dLon < -180.0) {
        dLon += 360.0;
    }
    return {dLon * metresPerDegreeX_, (point.latitude - origin_.latitude) * metresPerDegreeY_};
}

double GroundDistanceMetres(GeoPoint a, GeoPoint b) {
    const double lat1 = a.latitude * kRadiansPerDegree;
    const double lat2 = b.latitude * kRadiansPerDegree;
    const double dLat = lat2 - lat1;
    const double dLon = (b.longitude - a.longitude) * kRadiansPerDegree;
    const double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(lat1) * std::cos(lat2) * std::sin(dLon / 2) * std::sin(dLon / 2);
    // The min stops rounding from taking the root above 1, where asin would give NaN.
    return 2.0 * kEarthRadiusMetres * std::asin(std::min(1.0, std::sqrt(h)));
}

double AllowedMoveMetres(double speedKmhA, double speedKmhB, std::int64_t elapsedMs) {
    const double metresPerSecond = std::max(speedKmhA, speedKmhB) / 3.6;
    // A negative elapsed time counts as zero, which leaves only the margin. At 60 km/h over 2 s:
    // 16.67 m/s × 2 s × 1.5 + 50 = 100 m.
    const double seconds = static_cast<double>(std::max<std::int64_t>(elapsedMs, 0)) / 1000.0;
    return kJumpSpeedFactor * metresPerSecond * seconds + kJumpMarginMetres;
}

bool IsPlausiblePosition(GeoPoint point) {
    if (point.latitude == 0.0 && point.longitude == 0.0) {
        return false;
    }
    return std::abs(point.latitude) <= 90.0 && std::abs(point.longitude) <= 180.0;
}

TrackProjection::TrackProjection(std::size_t capacity) : points_(capacity) {}

void TrackProjection::Add(const StatusReadings& readings, std::int64_t timeMs) {
    if (havePrevious_) {
        // Clamping the time keeps the elapsed times non-negative and the points in time order.
        timeMs = std::max(timeMs, previousRecordMs_);
        if (timeMs - previousRecordMs_ > kTrendJoinGapMs) {
            gapPending_ = true;
        }
    }
    previousRecordMs_ = timeMs;
    havePrevious_ = true;

    const GeoPoint fix{readings.latitude, readings.longitude};
    lastRecordHadFix_ = readings.gpsFixValid && IsPlausiblePosition(fix);
    if (!lastRecordHadFix_) {
        gapPending_ = true;
        return;
    }
    if (!projection_) {
        projection_.emplace(fix);
    }
    TrackPoint point;
    point.timeMs = timeMs;
    point.at = projection_->Project(fix);
    point.speedKmh = readings.speed;
    if (!points_.empty()) {
        const TrackPoint& previous = points_.back();
        // The first point kept stays false for both flags, because it has no predecessor to
        // compare with.
        point.afterGap = gapPending_;
        point.jump =
            GroundDistanceMetres(previousFix_, fix) >
            AllowedMoveMetres(previous.speedKmh, point.speedKmh, point.timeMs - previous.timeMs);
    }
    gapPending_ = false;
    previousFix_ = fix;

    // jumps_ counts only the points the ring keeps. With the ring full, this push replaces the
    // front point, so a jump on that point is subtracted first.
    if (points_.size() == points_.capacity() && points_.front().jump) {
        --jumps_;
    }
    points_.Push(point);
    ++added_;
    if (point.jump) {
        ++jumps_;
    }
}

void TrackProjection::Clear() {
    points_.Clear();
    projection_.reset();
    havePrevious_ = false;
    gapPending_ = false;
    lastRecordHadFix_ = false;
    jumps_ = 0;
    added_ = 0;
    // A new generation tells views that the serials they hold no longer apply.
    ++generation_;
}

TrackBounds TrackProjection::Bounds() const {
    if (points_.empty()) {
        return {};
    }
    TrackBounds bounds{points_[0].at.x, points_[0].at.x, points_[0].at.y, points_[0].at.y};
    for (std::size_t i = 1; i < points_.size(); ++i) {
        Extend(bounds, points_[i].at);
    }
    return bounds;
}

void Extend(TrackBounds& bounds, const LocalPoint& p) {
    bounds.minX = std::min(bounds.minX, p.x);
    bounds.maxX = std::max(bounds.maxX, p.x);
    bounds.minY = std::min(bounds.minY, p.y);
    bounds.maxY = std::max(bounds.maxY, p.y);
}

}  // namespace travo
