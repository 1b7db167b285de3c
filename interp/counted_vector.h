// CountedVector: a std::vector whose element count is also kept in a word of
// its own, for the side tables the run loop tests a slot number against on
// every run of an instruction (resolved stores, decoded expressions): the
// test is then one load and one compare instead of two loads, a subtraction
// and a shift. Interpreter thread only.
//
// Invariant: count_ == items_.size() (every change goes through push_back
// and clear).
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tv::interp {

template <class T>
class CountedVector {
 public:
  uint32_t size() const { return count_; }
  T& operator[](size_t i) { return items_[i]; }
  const T& operator[](size_t i) const { return items_[i]; }
  void push_back(T value) {
    items_.push_back(std::move(value));
    count_ = static_cast<uint32_t>(items_.size());
  }
  void clear() {
    items_.clear();
    count_ = 0;
  }

 private:
  std::vector<T> items_;
  uint32_t count_ = 0;
};

}  // namespace tv::interp
