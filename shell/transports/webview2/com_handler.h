#pragma once
// WebView2 reports completions and events through small COM objects with one Invoke
// method. Handler<Interface> wraps a function as one of them.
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

// Releases a COM pointer at the end of a scope.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  explicit ComRef(T* pointer) : pointer_(pointer) {}
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ~ComRef() {
    if (pointer_ != nullptr) pointer_->Release();
  }
  T* get() const { return pointer_; }
  T** put() { return &pointer_; }
  T* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }

 private:
  T* pointer_ = nullptr;
};

}  // namespace shell
