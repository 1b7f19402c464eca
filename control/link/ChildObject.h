#pragma once
// Base of the control's child objects: the link back to the owning control.

#include <memory>

#include "KeloCtrlExport.h"

namespace kelo {

class KeloControl;

class KELO_API ChildObject {
  public:
    virtual ~ChildObject() = default;

    // Set by the control when it loads its saved properties.
    void SetOwner(const std::shared_ptr<KeloControl>& owner) { owner_ = owner; }
    bool HasOwner() const { return !owner_.expired(); }

  protected:
    // The owning control; raises "object not set" (91) when there is none.
    std::shared_ptr<KeloControl> Owner() const;

  private:
    std::weak_ptr<KeloControl> owner_;
};

}  // namespace kelo
