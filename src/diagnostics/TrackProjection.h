#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "diagnostics/BoundedRing.h"
#include "diagnostics/DebugStatus.h"

// The track view's data: every valid fix projected onto a flat local map in metres, north up,
// about the session's first fix, with the jumps marked: moves between two records longer
// than the tracker could have driven.
namespace travo {

struct GeoPoint {
    double latitude = 0.0;   // degrees, south negative
    double longitude = 0.0;  // degrees, west negative
};

struct LocalPoint {
    double x = 0.0;  // metres east of the origin
    double y = 0.0;  // metres north of the origin
};

inline constexpr double kEarthRadiusMetres = 6371008.8;  // mean radius

// Equirectangular about an origin: east-west distances scaled by the cosine of the origin's
// latitude. Within the few tens of kilometres of a session the error stays well under 1 %.
class LocalProjection {
public:
    explicit LocalProjection(GeoPoint origin);
    LocalPoint Project(GeoPoint point) const;
    GeoPoint origin() const { return origin_; }

private:
    GeoPoint origin_;
    double metresPerDegreeY_;
    double metresPerDegreeX_;
};

// Great-circle distance (haversine) in metres.
double GroundDistanceMetres(GeoPoint a, GeoPoint b);

// The farthest two consecutive fixes may lie apart: half again what the faster of the two
// speeds covers in the elapsed time, plus 50 m. The margin absorbs what the record cannot
// tell: speed is whole km/h taken at one instant, a fix may be up to a second older than the
// record carrying it (28 m at 100 km/h), and a receiver standing still wanders by tens of
// metres when the sky is poor.
inline constexpr double kJumpSpeedFactor = 1.5;
inline constexpr double kJumpMarginMetres = 50.0;
double AllowedMoveMetres(double speedKmhA, double speedKmhB, std::int64_t elapsedMs);

// A position the record's flags call valid but that cannot be one: outside the globe or the
// exact zero both coordinates read when the module has never had a fix.
bool IsPlausiblePosition(GeoPoint point);

struct TrackPoint {
    std::int64_t timeMs = 0;
    LocalPoint at;
    float speedKmh = 0.0f;
    // The move from the previous fix is longer than AllowedMoveMetres.
    bool jump = false;
    // Records without a fix, or a pause in the records, lie between the previous fix and this.
    bool afterGap = false;
};

struct TrackBounds {
    double minX = 0.0;
    double maxX = 0.0;
    double minY = 0.0;
    double maxY = 0.0;
    bool operator==(const TrackBounds&) const = default;
};

// Grows the rectangle to hold the point.
void Extend(TrackBounds& bounds, const LocalPoint& point);

class TrackProjection {
public:
    explicit TrackProjection(std::size_t capacity);

    // A record at its receive time; one without a valid, plausible fix adds no point and
    // breaks the line before the next one.
    void Add(const StatusReadings& readings, std::int64_t timeMs);
    void Clear();

    std::size_t size() const { return points_.size(); }
    bool empty() const { return points_.empty(); }
    const TrackPoint& operator[](std::size_t index) const { return points_[index]; }
    // The projection of the first fix of the session; none before it.
    const std::optional<LocalProjection>& projection() const { return projection_; }
    // Jumps among the points kept.
    std::size_t jumpCount() const { return jumps_; }
    // Whether the newest record had a usable fix (the newest point is then current).
    bool lastRecordHadFix() const { return lastRecordHadFix_; }
    // The smallest rectangle holding every point kept; zero-sized at the origin when empty.
    TrackBounds Bounds() const;

    // Every point added since the last Clear has a serial number, from 0; the ring keeps
    // those from firstSerial() to endSerial() - 1, point `serial` at index serial - firstSerial().
    // A view can thus draw only what was added since it last looked.
    std::uint64_t endSerial() const { return added_; }
    std::uint64_t firstSerial() const { return added_ - points_.size(); }
    // Changes with every Clear, so a view knows its serials no longer apply.
    std::uint64_t generation() const { return generation_; }

private:
    BoundedRing<TrackPoint> points_;
    std::optional<LocalProjection> projection_;
    GeoPoint previousFix_;
    std::int64_t previousRecordMs_ = 0;
    bool havePrevious_ = false;
    bool gapPending_ = false;
    bool lastRecordHadFix_ = false;
    std::size_t jumps_ = 0;
    std::uint64_t added_ = 0;
    std::uint64_t generation_ = 0;
};

}  // namespace travo
