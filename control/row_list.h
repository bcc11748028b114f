// The rows of the list, in their order. The records stay where they were
// stored; the order is a list of 32-bit slot numbers, so that moving a row
// to its sorted place shifts four bytes per row in between rather than whole
// records (a sorted add moves half the list on average).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/runtime/types.h"

namespace bx {

template <typename Record>
class BasicRowList {
 public:
  template <typename R>
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Record;
    using difference_type = std::ptrdiff_t;
    using pointer = R*;
    using reference = R&;
    Iterator(R* pool, const std::uint32_t* at) : pool_(pool), at_(at) {}
    R& operator*() const { return pool_[*at_]; }
    R* operator->() const { return &pool_[*at_]; }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator old = *this;
      ++at_;
      return old;
    }
    bool operator==(const Iterator& other) const { return at_ == other.at_; }
    bool operator!=(const Iterator& other) const { return at_ != other.at_; }

   private:
    R* pool_;
    const std::uint32_t* at_;
  };

  std::size_t size() const { return order_.size(); }
  bool empty() const { return order_.empty(); }
  std::size_t capacity() const { return order_.capacity(); }

  Record& operator[](std::size_t i) { return pool_[order_[i]]; }
  const Record& operator[](std::size_t i) const { return pool_[order_[i]]; }
  Record& front() { return pool_[order_.front()]; }
  const Record& front() const { return pool_[order_.front()]; }
  Record& back() { return pool_[order_.back()]; }
  const Record& back() const { return pool_[order_.back()]; }

  // Where the row at `i` is stored, and the record stored there: a record
  // stays in its place until its row is erased.
  std::uint32_t slot_of(std::size_t i) const { return order_[i]; }
  // Where the next row appended will be stored.
  std::uint32_t next_slot() const {
    return free_.empty() ? static_cast<std::uint32_t>(pool_.size()) : free_.back();
  }
  // How many record slots there are (every slot_of is below it).
  std::size_t slot_count() const { return pool_.size(); }
  const Record& stored(std::uint32_t slot) const { return pool_[slot]; }

  Iterator<Record> begin() { return {pool_.data(), order_.data()}; }
  Iterator<Record> end() { return {pool_.data(), order_.data() + order_.size()}; }
  Iterator<const Record> begin() const { return {pool_.data(), order_.data()}; }
  Iterator<const Record> end() const { return {pool_.data(), order_.data() + order_.size()}; }

  void push_back(Record&& row) {
    append([&](Record& stored) { stored = std::move(row); });
  }

  // A row added after the last: `fill` fills its record, empty, where it is
  // kept (so that the row's strings move into place once).
  template <typename Fill>
  void append(Fill&& fill) {
    if (!free_.empty()) {
      const std::uint32_t slot = free_.back();
      fill(pool_[slot]);  // emptied when its row was erased
      order_.push_back(slot);
      free_.pop_back();
      return;
    }
    fill(pool_.emplace_back());
    order_.push_back(static_cast<std::uint32_t>(pool_.size() - 1));
  }

  // The row at `i` goes; its record's strings are released at once.
  void erase(std::size_t i) {
    const std::uint32_t slot = order_[i];
    pool_[slot] = Record{};
    order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(i));
    free_.push_back(slot);
  }

  void clear() {
    pool_.clear();
    order_.clear();
    free_.clear();
  }
  void shrink_to_fit() {
    pool_.shrink_to_fit();
    order_.shrink_to_fit();
    free_.shrink_to_fit();
  }

  // The row at `from` goes to `to`; the rows in between shift by one place.
  void move(std::size_t from, std::size_t to) {
    if (from == to) return;
    const std::uint32_t slot = order_[from];
    auto first = order_.begin();
    if (from < to) {
      std::copy(first + static_cast<std::ptrdiff_t>(from) + 1,
                first + static_cast<std::ptrdiff_t>(to) + 1,
                first + static_cast<std::ptrdiff_t>(from));
    } else {
      std::copy_backward(first + static_cast<std::ptrdiff_t>(to),
                         first + static_cast<std::ptrdiff_t>(from),
                         first + static_cast<std::ptrdiff_t>(from) + 1);
    }
    order_[to] = slot;
  }

  // The row at position `from[p]` goes to position p, for every p.
  void permute(const std::vector<std::size_t>& from) {
    std::vector<std::uint32_t> order(from.size());
    for (std::size_t p = 0; p < from.size(); ++p) order[p] = order_[from[p]];
    order_.swap(order);
  }

  // Bytes held beyond the records themselves, for the memory figures.
  std::size_t order_bytes() const {
    return (order_.capacity() + free_.capacity()) * sizeof(std::uint32_t);
  }

 private:
  std::vector<Record> pool_;
  std::vector<std::uint32_t> order_;
  std::vector<std::uint32_t> free_;
};

}  // namespace bx
