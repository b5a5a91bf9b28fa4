/*
 * Checks how Qyr::XmlLimits decodes and refuses byte input, with Qt's own stream reader as the
 * yardstick for the decoding. Encoded turns one text into the bytes of a chosen encoding, and
 * Tokens flattens what the reader sees into one string, so that two readings compare with a single
 * equality. The first test sends the raw bytes and the decoded text through Tokens and wants the
 * same result. The second hands documents in several encodings to QtViolation and compares the
 * reason word for word, without running the reader.
 */
#include "XmlLimits/QtXmlLimits.h"

#include <gtest/gtest.h>

#include <QString>
#include <QTextCodec>
#include <QXmlStreamReader>

#include <memory>
#include <optional>
#include <string>

namespace {

// `text` in the encoding `codec` names, with a byte-order mark or without.
QByteArray Encoded(const QString& text, const char* codec, bool byteOrderMark = false)
{
    // IgnoreHeader keeps the encoder from writing a byte-order mark of its own, so the bytes carry
    // one just when the caller asks. The codec name must be one Qt knows, since codecForName gives
    // null for others.
    std::unique_ptr<QTextEncoder> encoder(QTextCodec::codecForName(codec)->makeEncoder(QTextCodec::IgnoreHeader));
    QByteArray bytes = encoder->fromUnicode(text);
    if (byteOrderMark) {
        // The mark is U+FEFF put through the same codec, so its bytes fit the encoding: EF BB BF
        // in UTF-8, FF FE in UTF-16LE.
        std::unique_ptr<QTextEncoder> mark(QTextCodec::codecForName(codec)->makeEncoder(QTextCodec::IgnoreHeader));
        bytes.prepend(mark->fromUnicode(QString(QChar(0xFEFF))));
    }
    return bytes;
}

// What Qt's stream reader reads: the names and texts of its tokens, or nothing on an error.
template <typename Input>
std::optional<QString> Tokens(const Input& input)
{
    // A QByteArray leaves the reader to work out the encoding; a QString hands it characters
    // already decoded.
    QXmlStreamReader reader(input);
    QString tokens;
    // atEnd also turns true after an error, so bad input ends the loop too, and hasError below
    // tells the two endings apart.
    while (!reader.atEnd()) {
        reader.readNext();
        tokens += reader.tokenString() + ':' + reader.name().toString() + ':' + reader.text().toString() + ';';
        for (const QXmlStreamAttribute& attribute : reader.attributes())
            tokens += attribute.name().toString() + '=' + attribute.value().toString() + ';';
    }
    if (reader.hasError())
        return std::nullopt;
    return tokens;
}

// Holds characters of one, two and three UTF-8 bytes, so a wrong decoding changes the tokens.
const QString Document = QStringLiteral("<r a=\"\u00e9\"><b>\u00e9 \u4e2d</b><!-- c --></r>");

// Wherever Qt's stream reader reads the bytes, the characters TextAsQtReads gives it read to the
// same tokens; a text it refuses, the reader fails on too.
TEST(TextAsQtReads, DecodesAsTheStreamReader)
{
    // ISO-8859-1 and windows-1252 have no Chinese characters, so their rows use this text, whose
    // one non-ASCII character is byte E9 in both.
    const QString declaredLatin1 = QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r a=\"\u00e9\">\u00e9</r>");
    const struct {
        const char* name;
        QByteArray bytes;
        bool qtReads;
    } rows[] = {
        {"UTF-8", Document.toUtf8(), true},
        {"UTF-8 with a byte-order mark", Encoded(Document, "UTF-8", true), true},
        {"UTF-16LE with a byte-order mark", Encoded(Document, "UTF-16LE", true), true},
        {"UTF-16BE with a byte-order mark", Encoded(Document, "UTF-16BE", true), true},
        {"UTF-16LE", Encoded(Document, "UTF-16LE"), true},
        {"UTF-16BE", Encoded(Document, "UTF-16BE"), true},
        {"UTF-32LE", Encoded(Document, "UTF-32LE"), true},
        {"UTF-32BE", Encoded(Document, "UTF-32BE"), true},
        {"UTF-32LE with a byte-order mark", Encoded(Document, "UTF-32LE", true), true},
        {"ISO-8859-1, declared", Encoded(declaredLatin1, "ISO-8859-1"), true},
        {"windows-1252, declared", Encoded(QString(declaredLatin1).replace("ISO-8859-1", "windows-1252"), "windows-1252"), true},
        {"UTF-16 declared and UTF-16 with a mark", Encoded("<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + Document, "UTF-16LE", true), true},
        {"ISO-8859-1 undeclared", Encoded(declaredLatin1.mid(declaredLatin1.indexOf("?>") + 2), "ISO-8859-1"), false},
        {"invalid UTF-8", QByteArray("<r>\xff\xfe</r>"), false},
        {"cut inside a character after the root", QByteArray("<r>x</r>\xe4\xb8"), true},
        {"an unknown encoding", QByteArray("<?xml version=\"1.0\" encoding=\"x-none\"?><r/>"), false},
        {"UTF-16 declared in ASCII", QByteArray("<?xml version=\"1.0\" encoding=\"UTF-16\"?><r/>"), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<QString> read = Tokens(row.bytes);
        EXPECT_EQ(read.has_value(), row.qtReads);
        const std::optional<QByteArray> text = Qyr::XmlLimits::TextAsQtReads(row.bytes);
        // Giving no text is right only where the reader fails as well.
        if (!text) {
            EXPECT_FALSE(read.has_value());
            continue;
        }
        // The reverse is not asked: a text may come back for bytes the reader fails on, and then
        // there are no tokens to compare.
        if (read) {
            EXPECT_EQ(Tokens(QString::fromUtf8(*text)), read);
        }
    }
}

// Forty thousand attributes, a document type and 20,001 elements are refused in every encoding
// the stream reader takes, the refusal coming from the decoded characters.
TEST(QtViolation, RefusesFloodsInEveryEncoding)
{
    // This flood passes the node limit too, but the 65th attribute comes long before the 20,001st
    // node, so the attribute reason is expected.
    QString attributes;
    for (int i = 0; i < 40000; ++i)
        attributes += QStringLiteral(" a%1=\"1\"").arg(i);
    const struct {
        const char* name;
        QString text;
        std::string refused;
    } documents[] = {
        {"an attribute flood", "<r" + attributes + "/>", "an element has more than 64 attributes"},
        {"a document type", "<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>",
         "the document has a document type declaration (<!DOCTYPE ...>), which this file does not take"},
        {"20,001 nodes", "<r>" + QString("<a/>").repeated(20000) + "</r>",
         "the document has more than 20000 nodes (elements, attributes, comments and other markup)"},
        {"within the limits", Document, ""},
    };
    const struct {
        const char* codec;
        bool byteOrderMark;
    } encodings[] = {{"UTF-8", false}, {"UTF-16LE", true}, {"UTF-16BE", false}, {"UTF-32LE", false}, {"UTF-32BE", true}};
    for (const auto& document : documents) {
        for (const auto& encoding : encodings) {
            SCOPED_TRACE(std::string(document.name) + " in " + encoding.codec + (encoding.byteOrderMark ? " with a mark" : ""));
            const QByteArray bytes = Encoded(document.text, encoding.codec, encoding.byteOrderMark);
            EXPECT_EQ(Qyr::XmlLimits::QtViolation(bytes), document.refused);
        }
    }
    // Only the size limit is lowered; 11 spaces pass it by one byte, and the reason quotes the
    // lowered number.
    Qyr::XmlLimits::Limits small = Qyr::XmlLimits::QtReaderLimits();
    small.maxBytes = 10;
    EXPECT_EQ(Qyr::XmlLimits::QtViolation(QByteArray(11, ' '), small), "the document is larger than 10 bytes");
    // UTF-8 is scanned as it is (the reader stops at an invalid sequence; the scan goes on).
    EXPECT_EQ(Qyr::XmlLimits::QtViolation("<r>\xff<a" + attributes.toUtf8() + "/></r>"), "an element has more than 64 attributes");
    EXPECT_EQ(Qyr::XmlLimits::QtViolation("<?xml version=\"1.0\" encoding=\"x-none\"?><r/>"),
              "the document's bytes do not decode in its encoding");
}

} // namespace
