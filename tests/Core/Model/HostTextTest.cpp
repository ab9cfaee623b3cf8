// A host's text in the model: UTF-8 through the one boundary pair reads back equal while the
// database holds the Windows-1252 bytes other sites read (names plain, notes enciphered), and text
// too long for its attribute is refused by name unless a rule of the model cuts it.
#include <gtest/gtest.h>

#include "Core/Model/Clinical/VitalSigns.h"

#include "Core/Utils/Cipher.h"
#include "Platform/Charset/Utf8.h"
#include "tests/Core/Model/DocumentsFixture.h"

namespace kvtest {
namespace {

using kv::charset::Cp1252ToUtf8;
using kv::charset::Utf8ToCp1252;

struct HostText {
    const char* utf8;
    const char* stored;  // the Windows-1252 bytes
};

const HostText kHostTexts[] = {
    {"Müller", "M\xFCller"},
    {"Jürgen-François", "J\xFCrgen-Fran\xE7ois"},
    {"Größe 1,62 m – 68 kg, 37,5 °C; “gut” … €", "Gr\xF6\xDF" "e 1,62 m \x96 68 kg, 37,5 \xB0" "C; \x93gut\x94 \x85 \x80"},
    {"plain ASCII", "plain ASCII"},
};

class HostTextTest : public DocumentTest, public ::testing::WithParamInterface<HostText> {};

TEST_P(HostTextTest, NamesAndNotesReadBackEqualAndAreStoredAsWindows1252) {
    const HostText& text = GetParam();
    auto patient = Patient(VectorInput("C5-a"));
    patient->SetLastName(Utf8ToCp1252(text.utf8));
    patient->SetFirstName(Utf8ToCp1252(text.utf8));
    patient->Store();
    auto note = kv::TBaseDocument::Create<kv::TNotes>(author.get());
    note->SetRespondent(patient.get());
    note->SetName(Utf8ToCp1252(text.utf8));
    note->SetNote(Utf8ToCp1252(text.utf8));
    note->Store();
    const std::string patientId = patient->Id(), noteId = note->Id();
    note.Reset();
    patient.Reset();

    EXPECT_EQ(Column("Author", "LastName", patientId), text.stored);
    EXPECT_EQ(Column("BaseDocument", "Name", noteId), text.stored);
    // Another site deciphers the note with the patient's key of the reference vectors.
    kv::TRijndaelDecoder decoder;
    decoder.Initialize(VectorOutput("C5-a"));
    EXPECT_EQ(decoder.DecryptString(Column("Notes", "Note", noteId)), text.stored);

    kp::RelationalConnector fresh(db->Database());
    auto loadedPatient = kp::Retrieve<kv::TRespondent>(patientId, &fresh);
    auto loadedNote = kp::Retrieve<kv::TNotes>(noteId, &fresh);
    ASSERT_TRUE(loadedPatient && loadedNote);
    EXPECT_EQ(Cp1252ToUtf8(loadedPatient->GetLastName()), text.utf8);
    EXPECT_EQ(Cp1252ToUtf8(loadedPatient->GetFirstName()), text.utf8);
    EXPECT_EQ(Cp1252ToUtf8(loadedNote->GetName()), text.utf8);
    EXPECT_EQ(Cp1252ToUtf8(loadedNote->GetNote()), text.utf8);
}

INSTANTIATE_TEST_SUITE_P(Texts, HostTextTest, ::testing::ValuesIn(kHostTexts));

TEST_F(DocumentTest, AHostNameWindows1252CannotHoldIsRefusedNamingTheCharacterAndNothingIsStored) {
    auto patient = Patient(VectorInput("C1-a"));
    try {
        patient->SetLastName(Utf8ToCp1252("Wałęsa"));
        FAIL() << "stored a name 1252 cannot hold";
    } catch (const kv::charset::TextNotStorable& error) {
        EXPECT_NE(std::string(error.what()).find("\"ł\" (U+0142)"), std::string::npos) << error.what();
    }
    EXPECT_EQ(Column("Author", "LastName", patient->Id()), VectorInput("C1-a"));
}

TEST_F(DocumentTest, TooLongTextIsRefusedNamingTheAttributeUnlessTheModelCutsIt) {
    auto patient = Patient(VectorInput("C1-a"));
    auto signs = kv::TBaseDocument::Create<kv::TVitalSigns>(author.get());
    signs->SetRespondent(patient.get());
    signs->SetTechnician(std::string(500, 't'));
    try {
        signs->Store();
        FAIL() << "stored a 500-character technician";
    } catch (const kv::persistence::TextTooLong& error) {
        EXPECT_STREQ(error.what(), "TVitalSigns.Technician holds at most 100 characters, not 500");
    }
    EXPECT_FALSE(signs->IsPersistent());
    EXPECT_EQ(db->Count("VitalSigns"), 0);
    signs->SetTechnician(std::string(100, 't'));
    signs->Store();
    EXPECT_EQ(Column("VitalSigns", "Technician", signs->Id()), std::string(100, 't'));

    // A document's name is cut to its 100 characters by the model's own rule.
    auto note = kv::TBaseDocument::Create<kv::TNotes>(author.get());
    note->SetRespondent(patient.get());
    note->SetName(std::string(150, 'n'));
    note->Store();
    EXPECT_EQ(Column("BaseDocument", "Name", note->Id()), std::string(100, 'n'));
}

}  // namespace
}  // namespace kvtest
