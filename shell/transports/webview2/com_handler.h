#pragma once
// WebView2 reports completions and events through small COM objects with one Invoke
// method. Handler<Interface> wraps a function as one of them.
#include <unknwn.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <type_traits>
#include <utility>

namespace shell {

template <class Interface, class... Args>
class Handler final : public Interface {
 public:
  using Function = std::function<HRESULT(Args...)>;
  Handler(const IID& iid, Function function) : iid_(iid), function_(std::move(function)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_(args...); }

 private:
  const IID& iid_;
  Function function_;
  std::atomic<ULONG> references_{1};
};

// A new handler holding one reference, which the caller hands on and then releases.
template <class Interface, class... Args>
Interface* make_handler(const IID& iid, std::type_identity_t<std::function<HRESULT(Args...)>> function) {
  return new Handler<Interface, Args...>(iid, std::move(function));
}

// Owns one reference to a COM object and releases it at the end of its life; moving
// hands the reference on.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  // Takes over a reference the caller holds.
  explicit ComRef(T* pointer) : pointer_(pointer) {}
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ComRef(ComRef&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  ComRef& operator=(ComRef&& other) noexcept {
    if (this != &other) {
      reset();
      pointer_ = std::exchange(other.pointer_, nullptr);
    }
    return *this;
  }
  ~ComRef() { reset(); }

  // A new reference of its own to an object someone else holds.
  static ComRef share(T* pointer) {
    if (pointer != nullptr) pointer->AddRef();
    return ComRef(pointer);
  }

  T* get() const { return pointer_; }
  // For a call that hands out a new reference; whatever was held is released first.
  T** put() {
    reset();
    return &pointer_;
  }
  T* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }
  void reset() {
    if (pointer_ != nullptr) std::exchange(pointer_, nullptr)->Release();
  }

 private:
  T* pointer_ = nullptr;
};

// The interface `Wanted` of an object, or nothing when the object (an older runtime's)
// lacks it.
template <class Wanted, class Object>
ComRef<Wanted> query(Object* object, const IID& iid) {
  ComRef<Wanted> wanted;
  if (object == nullptr || FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(wanted.put())))) return {};
  return wanted;
}

}  // namespace shell
