#pragma once
#include <QtGlobal>

#include <algorithm>
#include <memory>
#include <type_traits>

// A stack-first vector for the evaluator's working containers: the first N
// elements live inside the object, more go to the heap. Only for trivially
// copyable elements, which is all the evaluator stores.
template <typename T, qsizetype N>
class SmallVector {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  SmallVector() = default;
  SmallVector(const SmallVector&) = delete;
  SmallVector& operator=(const SmallVector&) = delete;

  void push_back(const T& value) {
    if (size_ == capacity_) grow();
    data_[size_++] = value;
  }
  void pop_back() { --size_; }
  void clear() { size_ = 0; }
  bool empty() const { return size_ == 0; }
  qsizetype size() const { return size_; }
  T& back() { return data_[size_ - 1]; }
  const T* data() const { return data_; }
  T& operator[](qsizetype i) { return data_[i]; }
  const T& operator[](qsizetype i) const { return data_[i]; }

 private:
  void grow() {
    const qsizetype capacity = capacity_ * 2;
    std::unique_ptr<T[]> heap(new T[size_t(capacity)]);
    std::copy(data_, data_ + size_, heap.get());
    heap_ = std::move(heap);
    data_ = heap_.get();
    capacity_ = capacity;
  }

  T inline_[N];
  std::unique_ptr<T[]> heap_;
  T* data_ = inline_;
  qsizetype size_ = 0;
  qsizetype capacity_ = N;
};
