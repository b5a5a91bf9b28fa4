#pragma once
// The limits for readers over Qt's XML parsers (QXmlStreamReader, QDomDocument), which decode the
// bytes first: a theme file or a release description in UTF-16 holds its markup in two-byte
// characters, which a scan of the raw bytes would not see. Qt's stream reader is quadratic in the
// attributes of one element and the DOM parser in a chain of entities, so both get a text only
// after this check. Header only; the includer links Qt5::Core.

#include "XmlLimits/XmlLimits.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QTextCodec>

#include <optional>
#include <string>

namespace Qyr::XmlLimits {

// What readers over Qt's parsers allow: the default limits, no document type declaration (a
// configuration or description file needs none, and entities are where the DOM parser's time
// goes).
inline Limits QtReaderLimits()
{
    Limits limits;
    limits.documentType = false;
    return limits;
}

// The encoding QXmlStreamReader decodes `bytes` in: the first four bytes pick UTF-32 or UTF-16
// (by a byte-order mark, or by the byte order of a leading '<'), else UTF-8; an encoding named by
// the XML declaration replaces that one. Null when the named encoding is unknown (the reader
// fails on it).
inline QTextCodec* CodecAsQtReads(const QByteArray& bytes)
{
    int mib = 106;   // UTF-8
    if (bytes.size() >= 4) {
        const auto b = [&](int k) { return static_cast<unsigned char>(bytes[k]); };
        if ((b(0) == 0 && b(1) == 0 && b(2) == 0xfe && b(3) == 0xff) || (b(0) == 0xff && b(1) == 0xfe && b(2) == 0 && b(3) == 0))
            mib = 1017;   // UTF-32 with a byte-order mark
        else if (b(0) == 0x3c && b(1) == 0 && b(2) == 0 && b(3) == 0)
            mib = 1019;   // UTF-32LE
        else if (b(0) == 0 && b(1) == 0 && b(2) == 0 && b(3) == 0x3c)
            mib = 1018;   // UTF-32BE
        else if ((b(0) == 0xfe && b(1) == 0xff) || (b(0) == 0xff && b(1) == 0xfe))
            mib = 1015;   // UTF-16 with a byte-order mark
        else if (b(0) == 0x3c && b(1) == 0)
            mib = 1014;   // UTF-16LE
        else if (b(0) == 0 && b(1) == 0x3c)
            mib = 1013;   // UTF-16BE
    }
    QTextCodec* codec = QTextCodec::codecForMib(mib);
    // The declaration's encoding, read from the start as first decoded (bytes the first encoding
    // cannot take may follow: the reader has switched by then).
    static const QRegularExpression declaration(
        QStringLiteral("^\\x{FEFF}?<\\?xml\\s[^?>]*\\bencoding\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)')"));
    const QRegularExpressionMatch match = declaration.match(codec->toUnicode(bytes.left(1024)));
    if (match.hasMatch()) {
        const QString name = match.captured(1).isNull() ? match.captured(2) : match.captured(1);
        codec = QTextCodec::codecForName(name.toLatin1());
    }
    return codec;
}

namespace detail {

// TextAsQtReads with the codec CodecAsQtReads found for `bytes` (null: unknown).
inline std::optional<QByteArray> DecodedAsQtReads(const QByteArray& bytes, QTextCodec* codec)
{
    if (!codec)
        return std::nullopt;
    QTextCodec::ConverterState state;
    const QString text = codec->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0)
        return std::nullopt;
    return text.toUtf8();
}

} // namespace detail

// The characters of `bytes` as QXmlStreamReader decodes them (CodecAsQtReads), in UTF-8. Nothing
// when the encoding is unknown or the bytes hold sequences invalid in it (the reader fails on
// both; an incomplete character at the very end it never hands on).
inline std::optional<QByteArray> TextAsQtReads(const QByteArray& bytes)
{
    return detail::DecodedAsQtReads(bytes, CodecAsQtReads(bytes));
}

// Why `bytes` must not be handed to Qt's XML parsers, or an empty text when they lie within the
// limits: Violation over the characters as the stream reader decodes them (the byte limit counts
// the bytes as they are). UTF-8 is scanned as it is: where it holds an invalid sequence, the
// reader stops and the scan goes on.
inline std::string QtViolation(const QByteArray& bytes, const Limits& limits = QtReaderLimits())
{
    if (static_cast<std::size_t>(bytes.size()) > limits.maxBytes)
        return "the document is larger than " + std::to_string(limits.maxBytes) + " bytes";
    Limits characters = limits;
    characters.maxBytes = static_cast<std::size_t>(-1);
    QTextCodec* codec = CodecAsQtReads(bytes);
    if (codec && codec->mibEnum() == 106)
        return Violation(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), characters);
    const std::optional<QByteArray> text = detail::DecodedAsQtReads(bytes, codec);
    if (!text)
        return "the document's bytes do not decode in its encoding";
    return Violation(std::string_view(text->constData(), static_cast<std::size_t>(text->size())), characters);
}

} // namespace Qyr::XmlLimits
