#pragma once
// A sample practice built through the model: users, patients and the records of a patient's
// chart, each made the way a host program makes it (so enciphered texts are enciphered by the
// model), and the disposal of one patient with all of its records. The demo database, the
// end-to-end test and the practice benchmark build their practices from these pieces.
//
// Answers are enciphered with the key of the running program's user: set it with
// kv::SetCurrentCreator before adding a response.
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "Core/Model/Answers/Answers.h"
#include "Core/Model/Clinical/Laboratory.h"
#include "Core/Model/Clinical/Prescriptions.h"
#include "Core/Model/Clinical/VitalSigns.h"
#include "Core/Model/Documents/DocumentKinds.h"
#include "Core/Model/Notes/Flagnote.h"
#include "Platform/Firebird/Firebird.h"
#include "Core/Model/People/People.h"
#include "Core/Model/Questionnaires/Questionnaires.h"

namespace kv::sample {

namespace kp = ::kv::persistence;

// A stored user of the suite whose password is kept enciphered under the user's key; login is
// the name the user signs in with (kv::SignIn).
kp::Handle<TCreator> AddUser(kp::Connector& connector, const std::string& firstName, const std::string& lastName,
                             const std::string& title, const std::string& password, const std::string& login = "");
// A stored workstation login (second user) with its enciphered password.
kp::Handle<TSecondUser> AddSecondUser(kp::Connector& connector, const std::string& name, const std::string& password);
// A stored patient, with the user who provides for the patient when one is given.
kp::Handle<TRespondent> AddPatient(kp::Connector& connector, const std::string& firstName, const std::string& lastName,
                                   kp::DateTime dateOfBirth, TCreator* provider = nullptr);
// A stored questionnaire with one free-form question per text.
kp::Handle<TQuestionnaire> AddQuestionnaire(kp::Connector& connector, TCreator& creator, const std::string& name,
                                            const std::vector<std::string>& questions);
// A stored response of the patient to the questionnaire, one answer per question (in order).
kp::Handle<TRespondentAnswer> AddResponse(TCreator& author, TRespondent& patient, TQuestionnaire& questionnaire,
                                          const std::vector<std::string>& answers);
// A stored note, its text enciphered with the patient's key.
kp::Handle<TNotes> AddNote(TCreator& author, TRespondent& patient, const std::string& name, const std::string& text);

// A stored pop-up note of the patient's record, written by localAuthor (the signed-in login),
// its rich text made with the editor from text.
kp::Handle<TFlagnote> AddPopupNote(TCreator& author, TRespondent& patient, TSecondUser& localAuthor,
                                   const std::string& name, const std::string& text);
// A file attached to the pop-up note (the note is stored again).
void AttachFile(TFlagnote& note, const std::string& fileName, const std::string& bytes);

struct PrescriptionValues {
    std::string drug;
    std::string dosage;     // "500mg"
    std::string form;       // "tablet"
    std::string frequency;  // a number of times per day, as text
    double quantity = 0;
    double refills = 0;
    std::string instruction;
};
kp::Handle<TScript> AddPrescription(TCreator& author, TRespondent& patient, const PrescriptionValues& values);

struct VitalSignsValues {
    double height = 0;  // feet.inches
    double weight = 0;  // pounds
    double systolic = 0, diastolic = 0, pulse = 0, temperature = 0;
    kp::DateTime date = 0;  // when they were taken (DateCreated); 0: now
    double respiration = 0, spo2 = 0;
    std::string technician = {};  // empty: the signed-in login's name, as the model fills it
};
// Stored with its body-mass index and body surface computed from height and weight, and its mean
// arterial pressure from the blood pressure.
kp::Handle<TVitalSigns> AddVitalSigns(TCreator& author, TRespondent& patient, const VitalSignsValues& values);

struct LabResultValues {
    std::string test, units;
    double low = 0, high = 0;  // the test's reference range
    std::string value;
};
// A stored lab order of the patient (a document by author) for one panel with its results, each
// under the patient's result header of its test.
kp::Handle<TObservationtOrder> AddLabOrder(TCreator& author, TRespondent& patient, const std::string& laboratory,
                                           const std::string& orderNumber, const std::string& panel,
                                           const std::vector<LabResultValues>& results, kp::DateTime collected);
// A home test track of the patient with its target range and one day of readings per entry of
// days ({day, readings of that day}).
void AddTestTrack(kp::Connector& connector, TRespondent& patient, int low, int high,
                  const std::vector<std::pair<kp::DateTime, std::vector<int>>>& days);

// The records beside a patient's documents that name the patient, one of each: a flat answer,
// a test track with one day of meterings, a laboratory result under its header, a chart-section
// (plan) value and a template value.
void AddChartRecords(kp::Connector& connector, TRespondent& patient);

// Disposes every record of the patient's chart by the model's own routes, then the patient:
// responses with their answers (FullDispose, keeping the questionnaire), every other document
// (PermanentDispose: correspondent links and a tombstone; copies of pop-up notes before their
// main notes, whose disposal would otherwise delete them under the loaded copies), then the records that name the
// patient: questionnaire assignments, kin relations (either side), flat answers, template and
// chart-section field values, laboratory result headers with their results and the results'
// ordered panels, test tracks and their days; last the patient (PermanentDispose: its image library, side record and insurance
// links go with it). Audit histories stay. Returns the number of documents disposed.
int DisposePatientRecords(TRespondent& patient);

// Rows this connection has read so far by scanning tables rather than through an index (from the
// monitoring tables, read in a transaction of its own since they are a snapshot per transaction).
// A look-up whose filter column has no index scans its whole table: a patient's disposal or the
// loading of a patient's notes must not add to this count, or its cost grows with the practice.
std::int64_t ScannedRows(fb::Database& database);

// Whether the database already holds a user, a workstation login or a patient.
bool HasPeople(kp::RelationalConnector& connector);

// The small practice of the demo database: two users with workstation logins, a few patients,
// a questionnaire answered by two of them, notes, prescriptions (one stopped), vital signs (one
// patient's over half a year), one patient's demographics, insurance, lab order and home test
// track, a pop-up note with an attached file and one that asks the doctor for a reply, each
// document with its creation history. The connector must be the default one (histories are written
// there). One transaction: all of it or nothing. One line per step goes to progress.
void BuildDemoPractice(kp::RelationalConnector& connector, std::ostream& progress);

}  // namespace kv::sample
