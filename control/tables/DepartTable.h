#pragma once

#include "common/KeyedCollection.h"
#include "link/ChildObject.h"

namespace kelo {

class DepartItem {};

class DepartTable : public ChildObject {
public:
    // Empties the local copy; the terminal is not touched.
    void Clear() { items_.Clear(); }
    int32_t Count() const { return items_.Count(); }

private:
    KeyedCollection<DepartItem> items_;
};

}  // namespace kelo
