#pragma once
// The JSON form of the messages, over RapidJSON with its default settings. No RapidJSON type
// appears here; the parsed document and the string buffer live in the implementation.

#include "server/jsonrpc/Format.h"

#include <cstddef>
#include <ctime>
#include <memory>
#include <string>

namespace jsonrpc {

// Reads "%Y%m%dT%T" (classic locale) into `time`, all fields zero first; on success the
// daylight-saving flag is -1. After the time only nothing or a time-zone designator may follow
// ("Z", "+hh:mm", "-hh:mm", "+hhmm", "-hhmm"); the zone is accepted, not applied. A null text
// is no date-time.
bool ParseDateTime(const char* text, std::tm& time);
// "%Y%m%dT%T" in the classic locale. Raises InvalidParametersFault "Invalid parameters" for
// fields the C library's time formatting refuses (out of their ranges).
std::string FormatDateTime(const std::tm& time);

// The deepest nesting of arrays and objects a message may have; deeper text is refused with
// ParseErrorFault "Parse error: 16 at offset ..." (RapidJSON's code for a parse its handler ended).
constexpr unsigned MaxJsonNesting = 512;

class JsonFormattedData : public FormattedData {
public:
    // A fresh buffer of 256 bytes with a RapidJSON writer bound to it.
    static std::shared_ptr<JsonFormattedData> Create();

protected:
    JsonFormattedData() = default;
};

class JsonWriter : public Writer {
public:
    JsonWriter();
    ~JsonWriter() override;

    std::shared_ptr<FormattedData> TakeData() override;
    void OpenDocument() override;
    void CloseDocument() override;
    void OpenRequest(const std::string& method, const Value& id) override;
    void CloseRequest() override;
    void OpenParameter() override;
    void CloseParameter() override;
    void OpenResponse(const Value& id) override;
    void CloseResponse() override;
    void OpenFaultResponse(const Value& id) override;
    void CloseFaultResponse() override;
    void PutFault(std::int32_t code, const std::string& message) override;
    void OpenArray() override;
    void CloseArray() override;
    void OpenObject() override;
    void CloseObject() override;
    void OpenMember(const std::string& name) override;
    void CloseMember() override;
    void PutBinary(const void* data, std::size_t length) override;
    void PutNull() override;
    void PutDateTime(const std::tm& time) override;
    void PutString(const std::string& text) override;
    void PutInteger64(std::int64_t value) override;
    void PutInteger32(std::int32_t value) override;
    // NaN and the infinities have no JSON form and are written as null.
    void PutDouble(double value) override;
    void PutBoolean(bool value) override;

    // The formatted data this writer writes into (defined with the writer).
    class Data;

private:
    void WriteId(const Value& id);

    std::shared_ptr<JsonFormattedData> data_;
    Data* impl_;
};

class JsonReader : public Reader {
public:
    // Parses `text` up to its first NUL; raises ParseErrorFault.
    explicit JsonReader(const std::string& text);
    explicit JsonReader(const char* text);
    ~JsonReader() override;

    Request ReadRequest() override;
    Response ReadResponse() override;
    Value ReadValue() override;

private:
    struct Part;
    std::unique_ptr<Part> part_;
};

class JsonFormatHandler : public FormatHandler {
public:
    bool AcceptsContentType(const std::string& contentType) const override;
    std::string ContentType() const override;
    bool QueryFlag() const override;
    std::unique_ptr<Reader> MakeReader(const std::string& text) override;
    std::unique_ptr<Writer> MakeWriter() override;
};

} // namespace jsonrpc
