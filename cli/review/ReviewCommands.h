#pragma once
// `kelo review list|keep|drop`: the clockings flagged as possible repeats,
// and a person's decision on them, recorded in the store with who and
// when. `list` is a reader (it opens the store read-only); `keep` and
// `drop` write. Each takes --store, or the collector's --config.

#include "shared/CommandLine.h"

namespace kelo::cli {

void AddReviewCommands(CommandLine& commandLine);

}  // namespace kelo::cli
