#pragma once
// The review page: the possible repeats still to review, each with keep and
// drop (as `kelo review keep|drop` records them, by the logged-in user), the
// ones decided with the latest decision; then per destination of the
// configuration's [[push]] the clockings its receiver parked, with the
// receiver's reason, to send again (`kelo push retry NAME [ID...]`). Viewers
// see it; clerks decide and retry.

#include "web/WebApp.h"

namespace kelo::web {

void AddReviewPage(WebApp& app);

}  // namespace kelo::web
