// A keyed collection of objects. Keys compare without regard to letter case;
// adding under a key that is present fails with error 457, looking up a key
// that is absent fails with error 5.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/runtime/errors.h"
#include "platform/runtime/types.h"

namespace bx {

template <class T>
class KeyedCollection {
 public:
  void Add(std::shared_ptr<T> item, BStrView key) {
    BStr folded = FoldCase(key);
    if (index_.count(folded)) Raise(ErrorCode::KeyAlreadyAssociated);
    index_.emplace(std::move(folded), items_.size());
    items_.push_back(std::move(item));
  }
  const std::shared_ptr<T>& Item(BStrView key) const {
    auto it = index_.find(FoldCase(key));
    if (it == index_.end()) Raise(ErrorCode::InvalidProcedureCall);
    return items_[it->second];
  }
  bool Contains(BStrView key) const { return index_.count(FoldCase(key)) != 0; }
  Long Count() const { return static_cast<Long>(items_.size()); }

 private:
  std::vector<std::shared_ptr<T>> items_;
  std::unordered_map<BStr, std::size_t> index_;
};

}  // namespace bx
