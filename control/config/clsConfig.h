#pragma once

#include "link/ChildObject.h"

namespace kelo {

class clsConfig : public ChildObject {
public:
    // Reads the terminal's configuration ("M").
    bool Refresh();
};

}  // namespace kelo
