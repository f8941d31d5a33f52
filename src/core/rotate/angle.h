// Angles in degrees and their normalised value in 0 to 359 (a full turn less than 360).
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

namespace zot {

// T is int32_t or double.
template <class T>
class ZOT_Angle {
 public:
  explicit ZOT_Angle(T value = T()) : degrees(value) {}
  virtual ~ZOT_Angle() = default;

  // The remainder of the angle divided by 360, moved into 0 .. 359 when it is negative:
  // -90 gives 270, 450 gives 90, -360 gives 0.
  ZOT_Angle normalised() const {
    T r;
    if constexpr (std::is_floating_point_v<T>) {
      r = std::fmod(degrees, T(360));
    } else {
      r = degrees % 360;
    }
    if (r < 0) r += 360;
    return ZOT_Angle(r);
  }

  T degrees;
};

}  // namespace zot
