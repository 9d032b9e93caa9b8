#pragma once
// An owning reference to a GObject: the one reference the holder took, dropped with it.

#include <glib-object.h>

#include <utility>

namespace tavrel::platform::gtk {

template <typename T>
class GObjectPtr {
 public:
  GObjectPtr() noexcept = default;
  // Takes over a reference the caller owns (a new object, or one from g_object_ref).
  explicit GObjectPtr(T* owned) noexcept : object_(owned) {}
  ~GObjectPtr() { reset(); }
  GObjectPtr(const GObjectPtr& other) noexcept
      : object_(other.object_ ? static_cast<T*>(g_object_ref(other.object_)) : nullptr) {}
  GObjectPtr& operator=(const GObjectPtr& other) noexcept {
    if (this != &other) GObjectPtr(other).swap(*this);
    return *this;
  }
  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr&& other) noexcept {
    if (this != &other) GObjectPtr(std::move(other)).swap(*this);
    return *this;
  }

  T* get() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }
  void reset() noexcept {
    if (T* old = std::exchange(object_, nullptr)) g_object_unref(old);
  }
  void swap(GObjectPtr& other) noexcept { std::swap(object_, other.object_); }

 private:
  T* object_ = nullptr;
};

}  // namespace tavrel::platform::gtk
