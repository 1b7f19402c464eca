#pragma once

#include <string>

#include "link/ChildObject.h"

namespace kelo {

class UfmtData : public ChildObject {
public:
    const std::string& Data() const { return data_; }
    // Forgets the downloaded block; the terminal is not touched.
    void ClearData() { data_.clear(); }

private:
    std::string data_;
};

}  // namespace kelo
