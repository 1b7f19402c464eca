#pragma once
// Milliseconds on the monotonic clock: for time-outs and pacing, which must
// not jump when someone sets the wall clock.

namespace kelo::detail {

double MonotonicMs();

}  // namespace kelo::detail
