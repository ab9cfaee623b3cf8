// The string cipher against the reference vectors made with the original cipher library (every
// row is one test case named by its id), plus the behaviour of the per-thread decoder.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Core/Utils/Cipher.h"
#include "Core/Utils/CipherBase64.h"

namespace kv {
namespace {

// This is the reference file's row count. An unreadable file would otherwise just produce zero
// parameterised tests, so HoldsEveryRow fails when reading loses or adds rows.
constexpr std::size_t ExpectedRows = 427;

// Reads two hex digits per byte, so "4142" gives "AB". A final odd digit is dropped by the i + 1
// bound, and a non-hex pair makes stoi throw.
std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// Upper-case hex, so byte 0xE9 gives "E9" and byte strings compare as readable text in failure
// output.
std::string ToHex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 0xF];
    }
    return hex;
}

struct TVector {
    std::string Id, Op, KeyBits, PassPhrase, KeyHex, Input, OutputText, OutputHex, Status, Note;
};

// Names the row in failure messages instead of dumping its bytes.
void PrintTo(const TVector& row, std::ostream* out) { *out << row.Id; }

// Columns are tab-separated and the first line is a header. resize(12) pads short lines with empty
// fields so every index below exists. Columns 4 and 7 are not read, and the pass phrase and input
// are stored in hex and turned into bytes here.
std::vector<TVector> LoadVectors() {
    std::vector<TVector> rows;
    std::ifstream file(KV_CIPHER_VECTORS);
    std::string line;
    std::getline(file, line);  // header
    while (std::getline(file, line)) {
        std::vector<std::string> fields;
        std::stringstream stream(line);
        std::string field;
        while (std::getline(stream, field, '\t')) fields.push_back(field);
        fields.resize(12);
        rows.push_back({fields[0], fields[1], fields[2], FromHex(fields[3]), fields[5], FromHex(fields[6]),
                        fields[8], fields[9], fields[10], fields[11]});
    }
    return rows;
}

// The file is read once and shared by the instantiation and HoldsEveryRow.
const std::vector<TVector>& Vectors() {
    static const std::vector<TVector> rows = LoadVectors();
    return rows;
}

// Any text other than "128" or "192" becomes ks256; unset rows never reach this.
TRijndaelKeySize KeySizeOf(const std::string& bits) {
    if (bits == "128") return TRijndaelKeySize::ks128;
    if (bits == "192") return TRijndaelKeySize::ks192;
    return TRijndaelKeySize::ks256;
}

TEST(CipherVectorFile, HoldsEveryRow) {
    EXPECT_EQ(Vectors().size(), ExpectedRows) << "reading " << KV_CIPHER_VECTORS;
}

class CipherVector : public ::testing::TestWithParam<TVector> {};

TEST_P(CipherVector, MatchesOriginal) {
    const TVector& row = GetParam();
    // "unset" in the key-size column marks rows for a cipher whose key size was never assigned.
    const bool unset = row.KeyBits == "unset";

    // The unset rows model a component whose key size was never assigned; the others go through
    // the model's decoder the way callers use it.
    TRijndaelCipher unsetCipher;
    TRijndaelDecoder decoder;
    // Both objects are used through TRijndaelCipher, so every check below is the same for either.
    TRijndaelCipher& cipher = unset ? unsetCipher : decoder;
    if (unset) {
        unsetCipher.GenerateKey(row.PassPhrase);
    } else {
        // The size comes first and the pass phrase second, the order callers use; the row's key is
        // the one derived for that pair.
        decoder.CalculateKey(KeySizeOf(row.KeyBits));
        decoder.Initialize(row.PassPhrase);
    }
    EXPECT_EQ(ToHex(cipher.Key()), row.KeyHex);

    if (row.Op == "encrypt") {
        // Checks the Base64 text, the raw enciphered bytes under it, and that deciphering gives
        // back the input.
        const std::string cipherText = cipher.EncryptString(row.Input);
        EXPECT_EQ(cipherText, row.OutputText);
        EXPECT_EQ(ToHex(cipher::DecodeBase64(cipherText)), row.OutputHex);
        EXPECT_EQ(ToHex(cipher.DecryptString(cipherText)), ToHex(row.Input));
    } else if (row.Op == "decrypt") {
        std::smatch match;
        // A status such as "exception ECipherException: message" names the expected class and its
        // exact message, and Base64 failures are recorded under the name "Exception". Any other
        // exception type escapes both catches and gtest reports it as a failure.
        if (std::regex_match(row.Status, match, std::regex("exception (\\w+): (.*)"))) {
            try {
                cipher.DecryptString(row.Input);
                ADD_FAILURE() << "no exception";
            } catch (const ECipherException& error) {
                EXPECT_EQ(match[1], "ECipherException");
                EXPECT_EQ(error.what(), match[2].str());
            } catch (const EBase64Error& error) {
                EXPECT_EQ(match[1], "Exception");
                EXPECT_EQ(error.what(), match[2].str());
            }
        } else if (row.Note.find("not reproducible") != std::string::npos) {
            // The original returned memory past its block buffer here; the count byte it read
            // must be the one this implementation refuses.
            ASSERT_TRUE(std::regex_search(row.Note, match, std::regex("count byte of (\\d+)")));
            try {
                cipher.DecryptString(row.Input);
                ADD_FAILURE() << "no exception";
            } catch (const ECipherException& error) {
                // The refusal message must name the same count, in the form "claims N bytes".
                EXPECT_NE(std::string(error.what()).find("claims " + match[1].str() + " bytes"), std::string::npos)
                    << error.what();
            }
        } else {
            // Otherwise the status reads "returned N bytes" ("byte" for one), and the plain text
            // must have that length and the recorded bytes.
            ASSERT_TRUE(std::regex_match(row.Status, match, std::regex("returned (\\d+) bytes?")));
            const std::string plain = cipher.DecryptString(row.Input);
            EXPECT_EQ(plain.size(), std::stoul(match[1]));
            EXPECT_EQ(ToHex(plain), row.OutputHex);
        }
    } else {
        // A row that is neither encrypt nor decrypt must be a key row, which only checks the key
        // above; unset rows must also report no key size.
        EXPECT_EQ(row.Op, "key");
        if (unset) {
            EXPECT_FALSE(cipher.KeySize().has_value());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Reference, CipherVector, ::testing::ValuesIn(Vectors()),
                         [](const ::testing::TestParamInfo<TVector>& info) {
                             // Test names may hold only letters, digits and '_', so every other
                             // character of the id becomes '_'.
                             std::string name = info.param.Id;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// ---------------------------------------------------------------------------------------------

TEST(RijndaelDecoder, EmptyTextRoundTrips) {
    TRijndaelDecoder decoder;
    decoder.Initialize("LOW_ON_STONES");
    const std::string cipherText = decoder.EncryptString("");
    // 24 characters are the Base64 of 16 bytes, one block: even an empty text produces a final
    // block.
    EXPECT_EQ(cipherText.size(), 24u);  // one block
    EXPECT_EQ(decoder.DecryptString(cipherText), "");
}

TEST(RijndaelDecoder, DerivesTheKeyOnlyWhenPassPhraseOrSizeChanges) {
    TRijndaelDecoder decoder;
    // Construction may already derive a key, so counts are taken relative to this value.
    const auto atStart = decoder.KeyDerivations();
    decoder.Initialize("patient key");
    // Giving the same pass phrase again derives nothing.
    decoder.Initialize("patient key");
    EXPECT_EQ(decoder.KeyDerivations(), atStart + 1);

    // EncryptStr and DecryptStr with the size already in use derive nothing more.
    const std::string first = decoder.EncryptStr("text", TRijndaelKeySize::ks256);
    EXPECT_EQ(decoder.DecryptStr(first, TRijndaelKeySize::ks256), "text");
    EXPECT_EQ(decoder.KeyDerivations(), atStart + 1);

    // Changing the size derives once, giving a 16-byte key for 128 bits.
    decoder.CalculateKey(TRijndaelKeySize::ks128);
    EXPECT_EQ(decoder.KeyDerivations(), atStart + 2);
    EXPECT_EQ(decoder.Key().size(), 16u);

    decoder.Initialize("another key");
    EXPECT_EQ(decoder.KeyDerivations(), atStart + 3);
    EXPECT_EQ(decoder.PassPhrase(), "another key");
}

TEST(RijndaelDecoder, OtherPassPhraseDoesNotDecipher) {
    TRijndaelDecoder writer, reader;
    writer.Initialize("LOW_ON_STONES");
    // The two pass phrases differ only in the case of the last letter.
    reader.Initialize("LOW_ON_STONEs");
    for (const std::string plain : {"", "A", "secret", "ABCDEFGHIJKLMNOP", "A longer note about the patient."}) {
        const std::string cipherText = writer.EncryptStr(plain, TRijndaelKeySize::ks256);
        // A wrong key either yields other text or is refused by the final-block check, and both
        // pass.
        try {
            EXPECT_NE(reader.DecryptStr(cipherText, TRijndaelKeySize::ks256), plain);
        } catch (const ECipherException&) {
            // refusing the text is as good as not deciphering it
        }
        EXPECT_EQ(writer.DecryptStr(cipherText, TRijndaelKeySize::ks256), plain);
    }
}

TEST(RijndaelDecoder, RejectsUnknownKeySizeCode) {
    TRijndaelDecoder decoder;
    decoder.Initialize("a");
    const std::string key = decoder.Key();
    // 3 is not one of the three sizes, so the call throws and leaves the size and key as they
    // were; ks256 is the size after Initialize alone.
    EXPECT_THROW(decoder.CalculateKey(static_cast<TRijndaelKeySize>(3)), ECipherException);
    EXPECT_EQ(decoder.KeySize(), TRijndaelKeySize::ks256);
    EXPECT_EQ(decoder.Key(), key);
}

TEST(RijndaelDecoder, RoundTripsEveryByteAndLength) {
    TRijndaelDecoder decoder;
    decoder.Initialize("caf\xE9");
    std::string plain;
    // Lengths 0 to 70 cross the block boundaries at 16, 32, 48 and 64. The appended bytes count
    // down from 0xFF in steps of 7, so high bytes are included, and the pass phrase itself holds
    // byte 0xE9.
    for (int length = 0; length <= 70; ++length) {
        EXPECT_EQ(decoder.DecryptString(decoder.EncryptString(plain)), plain) << "length " << length;
        plain += static_cast<char>(255 - length * 7);
    }
}

TEST(RijndaelDecoder, EachThreadHasItsOwn) {
    // Decoder() returns the calling thread's own decoder.
    Decoder().Initialize("main thread");
    const TRijndaelDecoder* mainDecoder = &Decoder();
    const std::string mainCipherText = Decoder().EncryptString("hello");

    const TRijndaelDecoder* otherDecoder = nullptr;
    std::string otherPassPhrase, otherCipherText;
    std::thread other([&] {
        otherDecoder = &Decoder();
        otherPassPhrase = Decoder().PassPhrase();
        Decoder().Initialize("worker thread");
        otherCipherText = Decoder().EncryptString("hello");
        // The worker frees its own decoder before exiting, and the checks after join show the main
        // thread's decoder is untouched.
        FreeDecoder();
    });
    other.join();

    EXPECT_NE(otherDecoder, mainDecoder);
    EXPECT_EQ(otherPassPhrase, "");  // a new thread starts from the empty pass phrase
    // The same text under different pass phrases gives different cipher text.
    EXPECT_NE(otherCipherText, mainCipherText);
    EXPECT_EQ(Decoder().PassPhrase(), "main thread");
    EXPECT_EQ(Decoder().DecryptString(mainCipherText), "hello");
}

TEST(RijndaelDecoder, FreeDecoderStartsAfresh) {
    Decoder().Initialize("to be forgotten");
    // After FreeDecoder, the next Decoder() call builds a new decoder with the empty pass phrase,
    // ks256 and one derivation.
    FreeDecoder();
    EXPECT_EQ(Decoder().PassPhrase(), "");
    EXPECT_EQ(Decoder().KeySize(), TRijndaelKeySize::ks256);
    EXPECT_EQ(Decoder().KeyDerivations(), 1u);
    // Leaves no decoder on this thread for later tests.
    FreeDecoder();
}

// ---------------------------------------------------------------------------------------------

struct TBase64Case {
    const char* Text;
    const char* BytesHex;  // nullptr: an EBase64Error is expected
    const char* Error;
};

class CipherBase64Decode : public ::testing::TestWithParam<TBase64Case> {};

TEST_P(CipherBase64Decode, IsLenientLikeTheOriginal) {
    const TBase64Case& c = GetParam();
    // A null BytesHex selects the error branch, where Error holds the exact expected message.
    if (c.BytesHex) {
        EXPECT_EQ(ToHex(cipher::DecodeBase64(c.Text)), c.BytesHex);
    } else {
        try {
            cipher::DecodeBase64(c.Text);
            ADD_FAILURE() << "no exception for \"" << c.Text << "\"";
        } catch (const EBase64Error& error) {
            EXPECT_EQ(std::string(error.what()), c.Error);
        }
    }
}

// Cases are named Case0, Case1 and so on by index, because the texts hold characters that test
// names cannot.
INSTANTIATE_TEST_SUITE_P(
    Cases, CipherBase64Decode,
    ::testing::Values(
        TBase64Case{"", "", nullptr},
        TBase64Case{"QUJD", "414243", nullptr},
        TBase64Case{"QUI=", "4142", nullptr},
        TBase64Case{"QQ==", "41", nullptr},
        // A padded group in the middle ends only that group.
        TBase64Case{"QQ==QUJD", "41414243", nullptr},
        // "=" in the first two places, '-' and '_' all count as 0x7F.
        TBase64Case{"==AA", "FFF000", nullptr},
        TBase64Case{"-_AA", "FFF000", nullptr},
        TBase64Case{"QUJ", nullptr, "Invalid Base64 text: its length 3 is not a multiple of four"},
        TBase64Case{"QUJDR", nullptr, "Invalid Base64 text: its length 5 is not a multiple of four"},
        // A character the original rejects keeps its own error even when the length is wrong too.
        TBase64Case{"QUJ ", nullptr, "Invalid Base64 Character"},
        TBase64Case{"QU~", nullptr, "Invalid Base64 Character"},
        TBase64Case{"QUJD\n", nullptr, "Invalid Base64 Character"},
        TBase64Case{"QUJD\x80QUJ", nullptr, "Invalid Base64 Character"}),
    [](const ::testing::TestParamInfo<TBase64Case>& info) { return "Case" + std::to_string(info.index); });

// Base64 is checked before deciphering, so text cut or lengthened by one character fails with
// EBase64Error, not ECipherException.
TEST(CipherDecrypt, RefusesTextEndingInsideAGroup) {
    TRijndaelDecoder decoder;
    decoder.Initialize("LOW_ON_STONES");
    const std::string cipherText = decoder.EncryptString("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    // The 26 bytes encipher to two blocks, 32 bytes, which is 44 Base64 characters; dropping one
    // leaves 43 and adding "Q" makes 45, neither a multiple of four.
    EXPECT_THROW(decoder.DecryptString(cipherText.substr(0, cipherText.size() - 1)), EBase64Error);
    EXPECT_THROW(decoder.DecryptString(cipherText + "Q"), EBase64Error);
}

// The last byte of the final block says how many of its bytes are text: 16 is the whole block,
// 17 cannot be. Blocks with a chosen last byte come from enciphering them as whole blocks of a
// text (code-book mode enciphers each block alone).
TEST(CipherDecrypt, FinalBlockHoldsAtMostSixteenBytesOfText) {
    TRijndaelDecoder decoder;
    decoder.Initialize("LOW_ON_STONES");
    // EncryptString of a 16-byte text gives that block followed by a final block of its own, so
    // keeping the first 16 bytes keeps only the enciphered block.
    auto enciphered = [&](const std::string& block) {
        return cipher::DecodeBase64(decoder.EncryptString(block)).substr(0, 16);  // without its own final block
    };
    // lead is exactly 16 characters, and body is 15, so body plus the count byte fills one block.
    const std::string lead = "lead block 16 by", body = "0123456789ABCDE";
    struct Case {
        unsigned char count;
        const char* expected;  // nullptr: refused
    } cases[] = {{0, ""}, {1, "0"}, {15, "0123456789ABCDE"}, {16, "0123456789ABCDE\x10"}, {17, nullptr}, {255, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.count));
        const std::string last = enciphered(body + static_cast<char>(c.count));
        // Each final block is tried alone and after one whole leading block, whose text must come
        // out in front.
        for (const std::string& before : {std::string(), enciphered(lead)}) {
            const std::string text = cipher::EncodeBase64(before + last);
            const std::string prefix = before.empty() ? "" : lead;
            if (c.expected)
                EXPECT_EQ(decoder.DecryptString(text), prefix + std::string(c.expected, c.count));
            else
                EXPECT_THROW(decoder.DecryptString(text), ECipherException);
        }
    }
}

}  // namespace
}  // namespace kv
