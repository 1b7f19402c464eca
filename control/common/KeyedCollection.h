#pragma once
// An ordered collection of shared items, reachable by 1-based position or by
// a unique text key. Keys are compared exactly (letter case counts).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "common/KeloError.h"

namespace kelo {

// The argument of Item and Remove: a number picks a position, a text picks a
// key (a text of digits is still a key).
using IndexKey = std::variant<int32_t, std::string>;

template <class T>
class KeyedCollection {
  public:
    using ItemPtr = std::shared_ptr<T>;

  private:
    struct Entry {
        std::optional<std::string> key;
        ItemPtr item;
    };

  public:
    // Appends `item`, under `key` when one is given. A key already present
    // raises the duplicate-key error and changes nothing.
    void Add(ItemPtr item, const std::optional<std::string>& key = std::nullopt) {
        if (key) {
            if (keys_.count(*key)) Raise(err::DuplicateKey);
            keys_.emplace(*key, item.get());
        }
        entries_.push_back({key, std::move(item)});
    }

    ItemPtr Item(const IndexKey& index) const { return entries_[Find(index)].item; }

    void Remove(const IndexKey& index) {
        size_t at = Find(index);
        if (entries_[at].key) keys_.erase(*entries_[at].key);
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(at));
    }

    int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
    bool ContainsKey(const std::string& key) const { return keys_.count(key) != 0; }

    void Clear() {
        entries_.clear();
        keys_.clear();
    }

    // Enumeration in position order (the items, not the entries).
    class Iterator {
      public:
        using Inner = typename std::vector<Entry>::const_iterator;
        explicit Iterator(Inner it) : it_(it) {}
        const ItemPtr& operator*() const { return it_->item; }
        Iterator& operator++() {
            ++it_;
            return *this;
        }
        bool operator==(const Iterator& other) const { return it_ == other.it_; }

      private:
        Inner it_;
    };
    Iterator begin() const { return Iterator(entries_.begin()); }
    Iterator end() const { return Iterator(entries_.end()); }

    // A snapshot of the items, for enumerators that must survive changes.
    std::vector<ItemPtr> Items() const {
        std::vector<ItemPtr> out;
        out.reserve(entries_.size());
        for (const auto& e : entries_) out.push_back(e.item);
        return out;
    }

  private:
    size_t Find(const IndexKey& index) const {
        if (const int32_t* pos = std::get_if<int32_t>(&index)) {
            if (*pos < 1 || *pos > Count()) Raise(err::InvalidArgument);
            return static_cast<size_t>(*pos - 1);
        }
        const std::string& key = std::get<std::string>(index);
        auto it = keys_.find(key);
        if (it == keys_.end()) Raise(err::InvalidArgument);
        for (size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].item.get() == it->second && entries_[i].key == key) return i;
        Raise(err::InvalidArgument);
    }

    std::vector<Entry> entries_;
    std::unordered_map<std::string, const T*> keys_;
};

}  // namespace kelo
