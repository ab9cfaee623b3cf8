/*
 * Tests the text form of a rich document: a header line with version, body length and an uppercase
 * hex CRC-32, then one LF-ended record per line, P for a paragraph and R for a run. Writing yields
 * only printable ASCII and LF, and reading back gives an equal document and identical bytes.
 * Reading refuses any flipped bit, any cut or added data, a later version and foreign input.
 * WithHeader builds correct headers for bodies, so malformed records are shown to be refused by
 * the record checks, not the checksum.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "Platform/RichText/RichDocFormat.h"

namespace kv::richtext {
namespace {

// Covers every alignment, empty paragraphs, the largest size, colours, all flags, control and high
// bytes, escape characters and an embedded NUL. The NUL string is built with an explicit length of
// 8, since a plain literal would stop there.
Document SampleDocument() {
    Document doc;
    doc.AddParagraph("Checking System Requirements...",
                     CharFormat{"Tahoma", 18, std::nullopt, false, false, false}, Alignment::Center);
    doc.AddText("   OK", CharFormat{"Tahoma", 18, Color{0, 128, 0}, true, false, false});
    doc.AddParagraph("");
    doc.AddParagraph("every byte: %= \t\v\x01\x7F\x80\xE9\xFF{}\\;", CharFormat{"Odd %Font =x", kMaxHalfPoints,
                     Color{255, 254, 0}, true, true, true}, Alignment::Justify);
    doc.AddText(std::string("nul\0byte", 8), CharFormat{"", 0, Color{0, 0, 0}, false, true, false});
    doc.AddParagraph("right", {}, Alignment::Right);
    doc.AddParagraph("", {}, Alignment::Center);
    return doc;
}

// Standard CRC-32 computed one bit at a time: reflected polynomial 0xEDB88320, all-ones start and
// a final inversion.
std::uint32_t Crc32(const std::string& data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : data) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}

// A document whose header is right for the body, to reach the record checks.
std::string WithHeader(const std::string& body, int version = kRichDocVersion) {
    // Eight hex digits plus the terminating NUL.
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08X", static_cast<unsigned>(Crc32(body)));
    return "KVRichDoc " + std::to_string(version) + " " + std::to_string(body.size()) + " " + crc + "\n" +
           body;
}

TEST(RichDocFormat, RoundTripIsExact) {
    const Document doc = SampleDocument();
    const std::string data = WriteRichDoc(doc);
    for (char c : data) {
        const auto byte = static_cast<unsigned char>(c);
        // Only LF and bytes 0x20 to 0x7E may appear.
        ASSERT_TRUE(c == '\n' || (byte >= 0x20 && byte < 0x7F)) << "not plain text: " << int(byte);
    }
    std::string error;
    const auto back = ReadRichDoc(data, &error);
    ASSERT_TRUE(back.has_value()) << error;
    EXPECT_EQ(*back, doc);
    // Writing the read-back document reproduces the same bytes.
    EXPECT_EQ(WriteRichDoc(*back), data);
}

TEST(RichDocFormat, EmptyDocumentRoundTrips) {
    const auto back = ReadRichDoc(WriteRichDoc(Document{}));
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(back->IsEmpty());
}

TEST(RichDocFormat, EveryChangedByteIsRefused) {
    const std::string data = WriteRichDoc(SampleDocument());
    for (std::size_t i = 0; i < data.size(); ++i) {
        // Flips bit 0x01, 0x20 and 0x80 of every byte, header included; each single change must be
        // refused with a message.
        for (unsigned char mask : {0x01, 0x20, 0x80}) {
            std::string damaged = data;
            damaged[i] = static_cast<char>(damaged[i] ^ mask);
            std::string error;
            EXPECT_FALSE(ReadRichDoc(damaged, &error).has_value()) << "byte " << i << " mask " << int(mask);
            EXPECT_FALSE(error.empty());
        }
    }
}

TEST(RichDocFormat, CutOrExtendedDataIsRefused) {
    const std::string data = WriteRichDoc(SampleDocument());
    for (std::size_t length = 0; length < data.size(); ++length) {
        // Every proper prefix is refused, down to empty data, and so is a well-formed record added
        // at the end.
        EXPECT_FALSE(ReadRichDoc(data.substr(0, length)).has_value()) << "length " << length;
    }
    EXPECT_FALSE(ReadRichDoc(data + "P l\n").has_value());
}

TEST(RichDocFormat, LaterVersionIsRefusedByName) {
    std::string error;
    EXPECT_FALSE(ReadRichDoc(WithHeader("P l\n", 2), &error).has_value());
    EXPECT_EQ(error, "unsupported rich document version 2");
    // RTF input is not recognised at all, which gives a different message than an unknown version.
    EXPECT_FALSE(ReadRichDoc("{\\rtf1 x}", &error).has_value());
    EXPECT_EQ(error, "not a rich document");
}

TEST(RichDocFormat, MalformedRecordsAreRefusedEvenWithAGoodChecksum) {
    // The base body is accepted, so each body below fails only on its one defect.
    ASSERT_TRUE(ReadRichDoc(WithHeader("P l\nR =a 0 - --- =t\n")).has_value());
    const char* bodies[] = {
        "X l\n",                           // unknown record
        "P x\n",                           // unknown alignment
        "P l extra\n",                     // extra field
        "R =a 0 - --- =t\n",               // run before any paragraph
        "P l\nR =a 0 - --- =\n",           // empty run
        "P l\nR a 0 - --- =t\n",           // field without its mark
        "P l\nR =a 0 GG0000 --- =t\n",     // bad colour
        "P l\nR =a 0 12345 --- =t\n",      // short colour
        "P l\nR =a 0 - bx- =t\n",          // bad flags
        "P l\nR =a%4 0 - --- =t\n",        // cut escape
        "P l\nR =a%zz 0 - --- =t\n",       // bad escape
        "P l\nR =a 99999 - --- =t\n",      // size out of range
        "P l\nR =a -1 - --- =t\n",         // negative size
        "P l\nR =a 0 - --- =t%0Au\n",      // paragraph break inside a run
        "P l\nR =a 0 - --- =t\x01\n",      // raw control byte
        "P l",                             // record without its line end
    };
    for (const char* body : bodies) {
        std::string error;
        EXPECT_FALSE(ReadRichDoc(WithHeader(body), &error).has_value()) << body;
        EXPECT_TRUE(error.starts_with("damaged rich document record")) << body << ": " << error;
    }
}

}  // namespace
}  // namespace kv::richtext
