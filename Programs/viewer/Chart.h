#pragma once
// A patient's chart as the viewer shows it, loaded through the model's object queries with no
// window involved: the documents in their groups, the notes and pop-up notes deciphered, the
// prescriptions, the vital signs in date order, the questionnaire responses with their answers and
// the files attached to documents, the chart sections of the notes written on templates, the lab
// results, home test tracks and insurances. The pages and the printed chart draw these and what
// they refer to; none of them runs a query of its own.
#include <string>
#include <vector>

#include "Core/Model/Answers/Answers.h"
#include "Core/Model/Clinical/Laboratory.h"
#include "Core/Model/Clinical/Prescriptions.h"
#include "Core/Model/Clinical/VitalSigns.h"
#include "Core/Model/Documents/DocumentKinds.h"
#include "Core/Model/Notes/Flagnote.h"
#include "Core/Model/People/Insurance.h"
#include "Core/Model/People/People.h"
#include "Platform/Persistence/Persistence.h"

namespace kv::viewer {

namespace kp = ::kv::persistence;

// One entry of a chart section (chief complaint, plan, ...): a field's value kept for the
// patient on a day.
struct SectionEntry {
    std::string field;    // the field's name; empty when it has none
    std::string value;    // as stored (plain text or RTF)
    std::string problem;  // why the entry cannot be read; empty when it can
};

// A chart section of a visit, under its heading.
struct ChartSection {
    std::string heading;  // "Chief complaint", "History of present illness", ...
    std::vector<SectionEntry> entries;
};

// One line of the documents tree.
struct ChartDocument {
    std::string id;
    kp::Handle<TBaseDocument> document;  // null when the document cannot be read
    std::string name;                    // its title
    // Why the document cannot be read (its rows are damaged, its text does not decipher); empty
    // when it can. Such a document keeps its line, and the rest of the chart shows.
    std::string problem;
    std::string mainGroup;  // the main group's name; without one, its kind's, as "Notes (no group)"
    std::string subGroup;   // the group's name when it differs from the main group, else empty
    std::string author;     // the author's display name
    kp::DateTime date = 0;  // when the document was created
    // The files attached to it (comments, branded messages and pop-up notes carry them).
    std::vector<TBaseAttachments*> attachments;
    // A note written on a template carries the chart sections filled in for its day: the
    // patient's section values dated the note's own date (BaseDocTheDate), in the order of a
    // visit note; empty for any other document.
    std::vector<ChartSection> sections;
};

// A list of records kept beside the documents, read whole or not at all: when its rows cannot be
// read the list is empty and the problem says why.
template <class T>
struct ChartRecords {
    std::vector<kp::Handle<T>> items;
    std::string problem;
};

// A lab result header with its results.
struct LabResults {
    kp::Handle<TTestResultHeader> header;
    std::vector<kp::Handle<TTestResult>> results;
};

struct PatientChart {
    kp::Handle<TRespondent> patient;
    std::vector<ChartDocument> documents;  // grouped by main group, then sub-group, newest first within
    std::vector<TNotes*> notes;            // views into documents
    std::vector<TFlagnote*> popupNotes;
    std::vector<TScript*> prescriptions;
    std::vector<TVitalSigns*> vitalSigns;  // oldest first
    std::vector<TRespondentAnswer*> responses;
    std::vector<LabResults> labResults;  // headers in their order
    std::string labResultsProblem;       // why the results cannot be read; empty when they can
    ChartRecords<TTestTrack> testTracks;
    ChartRecords<TTestTrackDay> testTrackDays;  // oldest first
    ChartRecords<TInsuranceRespondentLink> insurances;
};

// The headings of the chart sections in the order a visit note reads them.
const std::vector<std::string>& SectionHeadings();

// Loads the chart of the patient with that Id on the connector; the patient is null when there
// is no such patient. A damaged document is listed with its problem; only a failure of the
// connection or of the patient's own record is thrown.
PatientChart LoadChart(kp::RelationalConnector& connector, const std::string& patientId);

// The model's local date-time (days since 30 December 1899, the fraction the time of day) as
// "2026-12-13 14:05" and "2026-12-13"; empty for 0 (no date), "invalid date" outside the years
// 1 to 9999.
std::string FormatDateTime(kp::DateTime value);
std::string FormatDate(kp::DateTime value);

}  // namespace kv::viewer
