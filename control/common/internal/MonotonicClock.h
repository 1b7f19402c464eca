#pragma once
// Milliseconds on the monotonic clock: for time-outs and pacing, which must
// not jump when someone sets the wall clock.

namespace kelo::detail {

double MonotonicMs();

// Blocks for `ms` on the monotonic clock (to the microsecond, not rounded to
// whole milliseconds); a signal does not cut the pause short.
void PauseMs(double ms);

}  // namespace kelo::detail
