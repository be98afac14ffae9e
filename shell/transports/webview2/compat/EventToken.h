#pragma once
// WebView2.h includes the Windows SDK's EventToken.h for this one type, which the
// mingw-w64 headers do not have. Same layout: one 64-bit value.
#include <stdint.h>

typedef struct EventRegistrationToken {
  int64_t value;
} EventRegistrationToken;
