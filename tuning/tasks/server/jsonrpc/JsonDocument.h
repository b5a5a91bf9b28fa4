#pragma once
// Parsing into a RapidJSON document with a bound on nesting, for the sources of this library that
// look into message texts (the library's headers keep RapidJSON out).

#include <rapidjson/document.h>

#include <string>

namespace jsonrpc {

// Parses the text up to its first NUL with RapidJSON's default flags; nesting deeper than
// MaxJsonNesting ends the parse with kParseErrorTermination.
rapidjson::ParseResult ParseBounded(rapidjson::Document& document, const char* text);

// "Parse error: <RapidJSON's code> at offset <byte offset>: <the parser's own text>".
std::string ParseErrorText(const rapidjson::ParseResult& result);

} // namespace jsonrpc
