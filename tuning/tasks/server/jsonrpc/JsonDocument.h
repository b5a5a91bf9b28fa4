#pragma once
// Parsing into a RapidJSON document with a bound on nesting, for the sources of this library that
// look into message texts (the library's headers keep RapidJSON out).

#include <rapidjson/document.h>

#include <cstddef>
#include <string>

namespace jsonrpc {

// A document whose values start in a buffer of its own: a usual message is parsed without taking
// memory from the heap for its values; a larger one takes further chunks from it.
struct BufferedDocument {
    BufferedDocument() = default;
    BufferedDocument(const BufferedDocument&) = delete;
    BufferedDocument& operator=(const BufferedDocument&) = delete;

    alignas(std::max_align_t) char buffer[2048];
    rapidjson::MemoryPoolAllocator<> allocator{buffer, sizeof buffer};
    rapidjson::Document document{&allocator};
};

// Parses the text up to its first NUL with RapidJSON's default flags; nesting deeper than
// MaxJsonNesting ends the parse with kParseErrorTermination.
rapidjson::ParseResult ParseBounded(rapidjson::Document& document, const char* text);

// "Parse error: <RapidJSON's code> at offset <byte offset>: <the parser's own text>".
std::string ParseErrorText(const rapidjson::ParseResult& result);

} // namespace jsonrpc
