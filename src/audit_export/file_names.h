#pragma once
// Text helpers that turn a record into its archive entry name and its list row.
#include <string>
#include <string_view>

namespace quillmark {

// "2024-03-05" -> "1130305": year minus 1911, month and day at least two digits. Any text
// that is not three "-"-separated numbers with a year from 1912 on comes back unchanged.
std::string roc_compact_date(std::string_view text);

// Drops " * / : < > ? \ | and control characters (U+0000-U+001F, U+007F-U+009F).
std::string sanitize_file_name(std::string_view text);

// Quotes a field holding a comma, double quote, CR or LF, doubling inner quotes.
std::string csv_field(std::string_view text);

// Removes Unicode white space (White_Space property, U+3000 included) at both ends.
std::string_view trim_white_space(std::string_view text);

// "." and the lower-cased extension of a bare file name, or the empty text when it has
// none (no ".", or its only "." leads the name). "x." yields ".".
std::string entry_extension(std::string_view file_name);

}  // namespace quillmark
