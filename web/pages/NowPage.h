#pragma once
// The Now page: who is in, per department, from today's clockings
// (Presence.h) and the store's people.

#include "web/WebApp.h"

namespace kelo::web {

void AddNowPage(WebApp& app);

}  // namespace kelo::web
