#pragma once

#include "common/KeyedCollection.h"
#include "link/ChildObject.h"

namespace kelo {

class RdItem {};

class ColRecord : public ChildObject {
public:
    // Empties the downloaded items; the terminal is not touched.
    void ClearItems() { items_.Clear(); }
    int32_t Count() const { return items_.Count(); }

private:
    KeyedCollection<RdItem> items_;
};

}  // namespace kelo
