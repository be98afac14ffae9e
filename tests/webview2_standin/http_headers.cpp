// The HTTP headers of requests and responses, and the iterator over them; names are
// compared without regard to case, as HTTP's are.
#include "http_headers.h"

namespace standin {

namespace {

// A null name matches nothing, so lookups with a null name find no header instead of failing.
bool same_name(const std::wstring& a, const wchar_t* b) { return b != nullptr && _wcsicmp(a.c_str(), b) == 0; }

// ---- header iterator

struct HeaderIterator : ComObject {
  // The iterator's own list: GetIterator and GetHeaders pass a copy or a filtered list, so a later
  // SetHeader or RemoveHeader doesn't change what an existing iterator walks.
  HeaderList headers;
  // Index of the current header. It equals size when iteration is done, and it never goes past
  // that.
  size_t next = 0;
};
using Iter = ICoreWebView2HttpHeadersCollectionIterator;

const ICoreWebView2HttpHeadersCollectionIteratorVtbl iterator_table = [] {
  auto table = make_table<Iter>();
  // Returns newly allocated copies of the current name and value through co_text. Past the end it
  // returns ERROR_NO_MORE_ITEMS and leaves both outputs untouched.
  table.GetCurrentHeader = [](Iter* pointer, LPWSTR* name, LPWSTR* value) -> HRESULT {
    auto* self = self_of<HeaderIterator>(pointer);
    if (name == nullptr || value == nullptr) return E_POINTER;
    if (self->next >= self->headers.size()) return HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS);
    *name = co_text(self->headers[self->next].first);
    *value = co_text(self->headers[self->next].second);
    return S_OK;
  };
  table.get_HasCurrentHeader = [](Iter* pointer, BOOL* has) -> HRESULT {
    if (has == nullptr) return E_POINTER;
    auto* self = self_of<HeaderIterator>(pointer);
    *has = self->next < self->headers.size() ? TRUE : FALSE;
    return S_OK;
  };
  // Advances at most to the end, then reports whether a current header remains. With two headers,
  // starting at 0, the first MoveNext gives next 1 and TRUE, the second gives 2 and FALSE, and
  // further calls stay at 2.
  table.MoveNext = [](Iter* pointer, BOOL* has_next) -> HRESULT {
    if (has_next == nullptr) return E_POINTER;
    auto* self = self_of<HeaderIterator>(pointer);
    if (self->next < self->headers.size()) ++self->next;
    *has_next = self->next < self->headers.size() ? TRUE : FALSE;
    return S_OK;
  };
  return table;
}();
constexpr std::array<const IID*, 1> iterator_interfaces{&IID_ICoreWebView2HttpHeadersCollectionIterator};

Iter* make_iterator(HeaderList headers) {
  auto* iterator =
      make_object<HeaderIterator>(&iterator_table, "ICoreWebView2HttpHeadersCollectionIterator", iterator_interfaces);
  iterator->headers = std::move(headers);
  return as<Iter>(iterator);
}

}  // namespace

// ---- request and response headers (one shape, two interfaces)

namespace {

// The first match in list order wins. With no match, value is left null and ERROR_NOT_FOUND is
// returned.
HRESULT header_value(Headers* self, LPCWSTR name, LPWSTR* value) {
  if (value == nullptr) return E_POINTER;
  *value = nullptr;
  for (const auto& [key, text] : self->headers) {
    if (same_name(key, name)) {
      *value = co_text(text);
      return S_OK;
    }
  }
  return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
}

// Scans the whole list; a null name gives FALSE through same_name.
HRESULT header_contains(Headers* self, LPCWSTR name, BOOL* contains) {
  if (contains == nullptr) return E_POINTER;
  *contains = FALSE;
  for (const auto& header : self->headers) {
    if (same_name(header.first, name)) *contains = TRUE;
  }
  return S_OK;
}

// Always returns a new iterator, which is empty when no header of that name exists.
HRESULT headers_named(Headers* self, LPCWSTR name, Iter** iterator) {
  if (iterator == nullptr) return E_POINTER;
  HeaderList found;
  for (const auto& header : self->headers) {
    if (same_name(header.first, name)) found.push_back(header);
  }
  *iterator = make_iterator(std::move(found));
  return S_OK;
}

using RequestHeaders = ICoreWebView2HttpRequestHeaders;
using ResponseHeaders = ICoreWebView2HttpResponseHeaders;

const ICoreWebView2HttpRequestHeadersVtbl request_headers_table = [] {
  auto table = make_table<RequestHeaders>();
  table.GetHeader = [](RequestHeaders* pointer, LPCWSTR name, LPWSTR* value) -> HRESULT {
    return header_value(self_of<Headers>(pointer), name, value);
  };
  table.GetHeaders = [](RequestHeaders* pointer, LPCWSTR name, Iter** iterator) -> HRESULT {
    return headers_named(self_of<Headers>(pointer), name, iterator);
  };
  table.Contains = [](RequestHeaders* pointer, LPCWSTR name, BOOL* contains) -> HRESULT {
    return header_contains(self_of<Headers>(pointer), name, contains);
  };
  // Removes every header of that name, in any case, then adds one entry at the end, so setting
  // moves the header. For example, [("Accept","a"),("X","1")] followed by SetHeader("accept","b")
  // gives [("X","1"),("accept","b")].
  table.SetHeader = [](RequestHeaders* pointer, LPCWSTR name, LPCWSTR value) -> HRESULT {
    if (name == nullptr || value == nullptr) return E_INVALIDARG;
    auto& headers = self_of<Headers>(pointer)->headers;
    std::erase_if(headers, [name](const auto& header) { return same_name(header.first, name); });
    headers.emplace_back(name, value);
    return S_OK;
  };
  // Removing an absent name is not an error, and a null name removes nothing.
  table.RemoveHeader = [](RequestHeaders* pointer, LPCWSTR name) -> HRESULT {
    std::erase_if(self_of<Headers>(pointer)->headers,
                  [name](const auto& header) { return same_name(header.first, name); });
    return S_OK;
  };
  table.GetIterator = [](RequestHeaders* pointer, Iter** iterator) -> HRESULT {
    if (iterator == nullptr) return E_POINTER;
    *iterator = make_iterator(self_of<Headers>(pointer)->headers);
    return S_OK;
  };
  return table;
}();
constexpr std::array<const IID*, 1> request_headers_interfaces{&IID_ICoreWebView2HttpRequestHeaders};

const ICoreWebView2HttpResponseHeadersVtbl response_headers_table = [] {
  auto table = make_table<ResponseHeaders>();
  // Appends without replacing, so repeated names are kept, and GetHeaders returns all of them in
  // order.
  table.AppendHeader = [](ResponseHeaders* pointer, LPCWSTR name, LPCWSTR value) -> HRESULT {
    if (name == nullptr || value == nullptr) return E_INVALIDARG;
    self_of<Headers>(pointer)->headers.emplace_back(name, value);
    return S_OK;
  };
  table.Contains = [](ResponseHeaders* pointer, LPCWSTR name, BOOL* contains) -> HRESULT {
    return header_contains(self_of<Headers>(pointer), name, contains);
  };
  table.GetHeader = [](ResponseHeaders* pointer, LPCWSTR name, LPWSTR* value) -> HRESULT {
    return header_value(self_of<Headers>(pointer), name, value);
  };
  table.GetHeaders = [](ResponseHeaders* pointer, LPCWSTR name, Iter** iterator) -> HRESULT {
    return headers_named(self_of<Headers>(pointer), name, iterator);
  };
  table.GetIterator = [](ResponseHeaders* pointer, Iter** iterator) -> HRESULT {
    if (iterator == nullptr) return E_POINTER;
    *iterator = make_iterator(self_of<Headers>(pointer)->headers);
    return S_OK;
  };
  return table;
}();
constexpr std::array<const IID*, 1> response_headers_interfaces{&IID_ICoreWebView2HttpResponseHeaders};

}  // namespace

// Splits the text on "\r\n". Each name is the text before the first colon, and each value is the
// text after it with leading spaces stripped and trailing ones kept. Lines with no colon, or
// starting with one, are skipped. For example, "A: 1\r\nbad\r\nB:2" gives [("A","1"),("B","2")].
HeaderList parse_header_lines(const std::wstring& text) {
  HeaderList headers;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(L"\r\n", start);
    if (end == std::wstring::npos) end = text.size();
    std::wstring line = text.substr(start, end - start);
    // After the last line, start goes past the size by 2, which ends the loop.
    start = end + 2;
    size_t colon = line.find(L':');
    if (colon == std::wstring::npos || colon == 0) continue;
    std::wstring value = line.substr(colon + 1);
    while (!value.empty() && value.front() == L' ') value.erase(value.begin());
    headers.emplace_back(line.substr(0, colon), value);
  }
  return headers;
}

// Request and response headers share the Headers object and its list; only the table differs, so
// the same helpers serve both.
Headers* make_request_headers(HeaderList headers) {
  auto* made =
      make_object<Headers>(&request_headers_table, "ICoreWebView2HttpRequestHeaders", request_headers_interfaces);
  made->headers = std::move(headers);
  return made;
}

Headers* make_response_headers(HeaderList headers) {
  auto* made =
      make_object<Headers>(&response_headers_table, "ICoreWebView2HttpResponseHeaders", response_headers_interfaces);
  made->headers = std::move(headers);
  return made;
}

}  // namespace standin
