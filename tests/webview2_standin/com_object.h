#pragma once
// The stand-in's COM objects are plain structs whose first member is the table of
// functions, as the header's C declarations lay them out. A table starts with one
// stub per slot that answers E_NOTIMPL and records which slot was asked for; the
// methods the stand-in knows are then set by name, so the compiler checks each
// signature against the header.
// CINTERFACE and COBJMACROS come from the build, so that every Windows header of
// every file sees them.
#ifndef CINTERFACE
#error "the stand-in is built with the header's C declarations (CINTERFACE)"
#endif
#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <utility>

#include "WebView2.h"

namespace standin {

void record_not_implemented(const char* interface_name, size_t slot);

struct ComObject {
  const void* table = nullptr;
  const char* interface_name = "";
  // The interfaces this object answers QueryInterface for, all served by its one table.
  const IID* const* interfaces = nullptr;
  size_t interface_count = 0;
  void (*destroy)(ComObject*) = nullptr;
  std::atomic<ULONG> references{1};
};

template <class Self>
void destroy_as(ComObject* object) {
  delete static_cast<Self*>(object);
}

// A new object holding one reference.
template <class Self, size_t N>
Self* make_object(const void* table, const char* interface_name, const std::array<const IID*, N>& interfaces) {
  auto* self = new Self{};
  self->table = table;
  self->interface_name = interface_name;
  self->interfaces = interfaces.data();
  self->interface_count = N;
  self->destroy = &destroy_as<Self>;
  return self;
}

template <class Self, class Interface>
Self* self_of(Interface* pointer) {
  return static_cast<Self*>(reinterpret_cast<ComObject*>(pointer));
}

template <class Interface, class Self>
Interface* as(Self* self) {
  return reinterpret_cast<Interface*>(static_cast<ComObject*>(self));
}

inline ULONG add_ref_object(ComObject* object) { return ++object->references; }
inline ULONG release_object(ComObject* object) {
  ULONG left = --object->references;
  if (left == 0) object->destroy(object);
  return left;
}

template <class Interface>
HRESULT STDMETHODCALLTYPE query_interface(Interface* pointer, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  auto* object = reinterpret_cast<ComObject*>(pointer);
  bool known = IsEqualIID(iid, IID_IUnknown);
  for (size_t i = 0; i < object->interface_count && !known; ++i) known = IsEqualIID(iid, *object->interfaces[i]);
  if (!known) {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  add_ref_object(object);
  *out = pointer;
  return S_OK;
}
template <class Interface>
ULONG STDMETHODCALLTYPE add_ref(Interface* pointer) {
  return add_ref_object(reinterpret_cast<ComObject*>(pointer));
}
template <class Interface>
ULONG STDMETHODCALLTYPE release(Interface* pointer) {
  return release_object(reinterpret_cast<ComObject*>(pointer));
}

constexpr size_t max_slots = 320;

template <size_t Slot>
HRESULT STDMETHODCALLTYPE not_implemented(ComObject* object) {
  record_not_implemented(object->interface_name, Slot);
  return E_NOTIMPL;
}

template <size_t... Slots>
constexpr std::array<void*, sizeof...(Slots)> stub_table(std::index_sequence<Slots...>) {
  return {reinterpret_cast<void*>(&not_implemented<Slots>)...};
}

inline const std::array<void*, max_slots>& stubs() {
  static const auto table = stub_table(std::make_index_sequence<max_slots>{});
  return table;
}

template <class Interface>
using TableOf = std::remove_cvref_t<decltype(*std::declval<Interface>().lpVtbl)>;

// A table for Interface whose every slot is a stub, with IUnknown filled in.
template <class Interface>
TableOf<Interface> make_table() {
  using Table = TableOf<Interface>;
  static_assert(sizeof(Table) % sizeof(void*) == 0 && sizeof(Table) / sizeof(void*) <= max_slots);
  Table table;
  std::memcpy(&table, stubs().data(), sizeof table);
  table.QueryInterface = &query_interface<Interface>;
  table.AddRef = &add_ref<Interface>;
  table.Release = &release<Interface>;
  return table;
}

// Names as template arguments (the generic property and event methods).
template <size_t N>
struct Name {
  char text[N];
  constexpr Name(const char (&given)[N]) { std::copy_n(given, N, text); }
};

// Text the caller frees with CoTaskMemFree, as every LPWSTR out-parameter of the header.
LPWSTR co_text(const std::wstring& text);
std::wstring wide(const std::string& utf8);
std::string utf8(const wchar_t* text);

// An out-parameter filled, as the header's property getters do.
template <class Value>
HRESULT give(Value* out, Value value) {
  if (out == nullptr) return E_POINTER;
  *out = value;
  return S_OK;
}
inline HRESULT give_text(LPWSTR* out, const std::wstring& value) {
  if (out == nullptr) return E_POINTER;
  *out = co_text(value);
  return S_OK;
}

template <class Pointer>
void add_ref_if(Pointer* pointer) {
  if (pointer != nullptr) pointer->lpVtbl->AddRef(pointer);
}
template <class Pointer>
void release_if(Pointer* pointer) {
  if (pointer != nullptr) pointer->lpVtbl->Release(pointer);
}

}  // namespace standin
