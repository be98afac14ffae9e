#pragma once
// The add_/remove_ pair of an event, for any object's table: the handler is kept per
// owner and event name (standin.h: add_event, raise_event).
#include "standin.h"

namespace standin {

template <Name Event>
HRESULT STDMETHODCALLTYPE add_any(ComObject* owner, IUnknown* handler, EventRegistrationToken* token) {
  return add_event(owner, Event.text, handler, token);
}
template <Name Event>
HRESULT STDMETHODCALLTYPE remove_any(ComObject* owner, EventRegistrationToken token) {
  return remove_event(owner, Event.text, token);
}
#define STANDIN_EVENT(table, Event)                                                                   \
  do {                                                                                                \
    (table).add_##Event = reinterpret_cast<decltype((table).add_##Event)>(&add_any<#Event>);          \
    (table).remove_##Event = reinterpret_cast<decltype((table).remove_##Event)>(&remove_any<#Event>); \
  } while (false)

}  // namespace standin
