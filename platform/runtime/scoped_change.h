// Gives a variable a value for the length of a scope and puts its earlier
// value back when the scope ends, also when it ends through an error, so that
// a thrown error cannot leave a "we are inside this step" flag set.
//
//   const ScopedChange ending(endingLabelEdit, kTrue);
#pragma once

#include <utility>

namespace bx {

template <class T>
class ScopedChange {
 public:
  ScopedChange(T& target, T value) : target_(target), saved_(std::move(target)) {
    target_ = std::move(value);
  }
  ~ScopedChange() { target_ = std::move(saved_); }
  ScopedChange(const ScopedChange&) = delete;
  ScopedChange& operator=(const ScopedChange&) = delete;

 private:
  T& target_;
  T saved_;
};

}  // namespace bx
