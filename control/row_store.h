// The rows as the control keeps them: read through const views, changed
// only through the mutators below, each of which first tells the canvas
// what is about to change (the canvas may have a repaint waiting that
// paints from the rows: render/row_canvas.cpp). A change the canvas needs
// no notice of (a row's tags) goes straight in.
#pragma once

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "control/row_list.h"
#include "platform/runtime/types.h"

namespace bx {

// What a change to the rows touches, as the canvas sees it.
struct RowChange {
  enum Kind {
    kText,       // one row's text; its row repaint follows (a sort and a full one if sorted)
    kSelection,  // one row's selection; its row repaint follows
    kAppend,     // a row added after the last: every other row keeps its place
    kStructure,  // the rows' count, order or picture keys
  };
  Kind kind;
  // kAppend: the new row's text and picture key, as it is about to be stored.
  const BStr* text = nullptr;
  const BStr* key = nullptr;
};

template <typename Record>
class BasicRowStore {
 public:
  using List = BasicRowList<Record>;
  explicit BasicRowStore(std::function<void(const RowChange&)> before)
      : before_(std::move(before)) {}

  const List& list() const { return rows_; }
  std::size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  const Record& operator[](std::size_t i) const { return rows_[i]; }
  const Record& back() const { return rows_.back(); }
  // How many rows have a picture key.
  Long keyed() const { return keyed_; }

  // A new last row of this text and picture key: `fill` fills the rest of
  // its record, empty, where it is kept (so that the strings move into
  // place once).
  template <typename Fill>
  void Append(BStr&& text, BStr&& key, Fill&& fill) {
    before_({RowChange::kAppend, &text, &key});
    rows_.append([&](Record& row) {
      row.Text = std::move(text);
      row.ImageKey = std::move(key);
      fill(row);
    });
    if (!rows_.back().ImageKey.empty()) ++keyed_;
  }
  void Erase(std::size_t i) {
    before_({RowChange::kStructure});
    if (!rows_[i].ImageKey.empty()) --keyed_;
    rows_.erase(i);
  }
  void Clear() {
    before_({RowChange::kStructure});
    rows_.clear();
    rows_.shrink_to_fit();
    keyed_ = 0;
  }
  void SetText(std::size_t i, BStr text) {
    before_({RowChange::kText});
    rows_[i].Text = std::move(text);
  }
  void SetSelected(std::size_t i, Boolean selected) {
    before_({RowChange::kSelection});
    rows_[i].Selected = selected;
  }
  void SetKey(std::size_t i, BStr key) {
    before_({RowChange::kStructure});
    keyed_ += (key.empty() ? 0 : 1) - (rows_[i].ImageKey.empty() ? 0 : 1);
    rows_[i].ImageKey = std::move(key);
  }
  void SetAllKeys(const BStr& key) {
    before_({RowChange::kStructure});
    for (auto& row : rows_) row.ImageKey = key;
    keyed_ = key.empty() ? 0 : static_cast<Long>(rows_.size());
  }
  void SetTag(std::size_t i, BStr tag) { rows_[i].Tag = std::move(tag); }
  void SetSubTag(std::size_t i, BStr tag) { rows_[i].SubTag = std::move(tag); }
  // The row at `from` goes to `to`; the rows in between shift by one place.
  void Move(std::size_t from, std::size_t to) {
    if (from == to) return;
    before_({RowChange::kStructure});
    rows_.move(from, to);
  }
  // The row at position `from[p]` goes to position p, for every p.
  void Permute(const std::vector<std::size_t>& from) {
    before_({RowChange::kStructure});
    rows_.permute(from);
  }

 private:
  List rows_;
  Long keyed_ = 0;
  std::function<void(const RowChange&)> before_;
};

}  // namespace bx
