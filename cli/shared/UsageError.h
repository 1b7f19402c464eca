#pragma once
// A command line that cannot be used, or an input file whose content is
// wrong (status 2).

#include <stdexcept>

namespace kelo::cli {

class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace kelo::cli
