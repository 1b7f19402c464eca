#pragma once
// Where a control saves and loads its properties.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "KeloCtrlExport.h"

namespace kelo {

class KELO_API PropertyBag {
  public:
    virtual ~PropertyBag() = default;
    // The stored value, or `defaultValue` when the bag has none.
    virtual int32_t ReadProperty(const std::string& name, int32_t defaultValue) = 0;
    // Stores a value; a value equal to `defaultValue` may be left out.
    virtual void WriteProperty(const std::string& name, int32_t value, int32_t defaultValue) = 0;
};

class KELO_API MemoryPropertyBag : public PropertyBag {
  public:
    int32_t ReadProperty(const std::string& name, int32_t defaultValue) override;
    void WriteProperty(const std::string& name, int32_t value, int32_t defaultValue) override;

    bool Contains(const std::string& name) const { return values_.count(name) != 0; }
    void Erase(const std::string& name) { values_.erase(name); }
    const std::map<std::string, int32_t>& Values() const { return values_; }

  private:
    std::map<std::string, int32_t> values_;
};

// Keeps the properties in a text file of "Name=Value" lines. The file is read
// when the bag is made and written whole by Save(), through a temporary file
// renamed into place, so a crash never leaves half a file.
class KELO_API FilePropertyBag : public MemoryPropertyBag {
  public:
    explicit FilePropertyBag(std::filesystem::path path);
    void Save() const;
    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace kelo
