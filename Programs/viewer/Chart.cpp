#include "Chart.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <stdexcept>
#include <tuple>

#include "Core/Model/Clinical/Templates.h"
#include "Core/Model/Foundation/Groups.h"
#include "Platform/Persistence/Dates.h"

namespace kv::viewer {

namespace {

std::string GroupName(const TBaseGroup* group) { return group ? group->GetName() : std::string(); }

// Where a document filed in no group is listed: under its kind, so a chart without groups still
// reads as sections.
std::string KindSection(const TBaseDocument& document) {
    if (dynamic_cast<const TFlagnote*>(&document)) return "Pop-up notes (no group)";
    if (dynamic_cast<const TNotes*>(&document)) return "Notes (no group)";
    if (dynamic_cast<const TScript*>(&document)) return "Prescriptions (no group)";
    if (dynamic_cast<const TVitalSigns*>(&document)) return "Vital signs (no group)";
    if (dynamic_cast<const TRespondentAnswer*>(&document)) return "Questionnaire answers (no group)";
    if (dynamic_cast<const TAlbumDocument*>(&document)) return "Pictures (no group)";
    if (dynamic_cast<const TPDFDocument*>(&document) || dynamic_cast<const TOfficeDocument*>(&document))
        return "Files (no group)";
    return "Other documents (no group)";
}

std::string AuthorName(const TAuthor* author) {
    if (!author) return {};
    if (const auto* user = dynamic_cast<const TCreator*>(author)) return TCreator::UserNameOf(user);
    std::string name = author->GetFirstName();
    if (!name.empty() && !author->GetLastName().empty()) name += ' ';
    return name + author->GetLastName();
}

template <class TDocument>
void AddAttachments(const TDocument& document, std::vector<TBaseAttachments*>& attachments) {
    for (int i = 0; i < document.AttachmentsCount(); ++i)
        if (TBaseAttachments* attachment = document.GetAttachments(i)) attachments.push_back(attachment);
}

std::vector<TBaseAttachments*> AttachmentsOf(const TBaseDocument& document) {
    std::vector<TBaseAttachments*> attachments;
    if (const auto* popup = dynamic_cast<const TFlagnote*>(&document))
        AddAttachments(*popup, attachments);
    else if (const auto* comment = dynamic_cast<const TComment*>(&document))
        AddAttachments(*comment, attachments);
    else if (const auto* message = dynamic_cast<const TQuorraDocument*>(&document))
        AddAttachments(*message, attachments);
    return attachments;
}

// The stored format carries no check of its own, so text deciphered under the wrong key (another
// patient's, say) comes out as random bytes about one time in fifteen instead of failing. Typed
// text, plain or rich, holds no control characters but line ends and tabs, and none of the five
// bytes Windows-1252 leaves unassigned; random bytes almost always do.
bool ReadsAsText(const std::string& text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20) return byte != '\t' && byte != '\n' && byte != '\r';
        return byte == 0x7F || byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
    });
}

// The parts of a line that come from the document's own rows and those it refers to.
void FillLine(ChartDocument& line) {
    TBaseDocument& document = *line.document;
    line.name = document.GetName();
    line.date = document.GetDateCreated();
    line.mainGroup = GroupName(document.GetMainGroup());
    if (line.mainGroup.empty()) line.mainGroup = KindSection(document);
    line.subGroup = GroupName(document.GetGroup());
    if (line.subGroup == line.mainGroup) line.subGroup.clear();
    line.author = AuthorName(document.GetAuthor());
    line.attachments = AttachmentsOf(document);
    // A note's text that does not decipher (damaged, or under another patient's key) throws here,
    // so the line says so at once.
    if (const auto* note = dynamic_cast<const TNotes*>(&document); note && !ReadsAsText(note->GetNote()))
        throw std::runtime_error("its text does not decipher to readable text (damaged, or enciphered under another key)");
}

// The section of a value by its class, as an index into SectionHeadings(); values of a field of
// no section come last.
std::size_t SectionOf(const TChronologicalFieldValue& value) {
    if (dynamic_cast<const TChiefComplainFieldValue*>(&value)) return 0;
    if (dynamic_cast<const THPIFieldValue*>(&value)) return 1;
    if (dynamic_cast<const TReviewOfSystemsFieldValue*>(&value)) return 2;
    if (dynamic_cast<const TPhysicalExamsFieldValue*>(&value)) return 3;
    if (dynamic_cast<const TDiagHistFieldValue*>(&value)) return 4;
    if (dynamic_cast<const TPlanFieldValue*>(&value)) return 5;
    if (dynamic_cast<const TPatientHistFieldValue*>(&value)) return 6;
    if (dynamic_cast<const TProceduresHistFieldValue*>(&value)) return 7;
    return 8;
}

// The local day of a date-time.
std::chrono::local_days Day(kp::DateTime value) { return std::chrono::floor<std::chrono::days>(kp::ToLocalTime(value)); }

struct DatedEntry {
    std::chrono::local_days day;
    std::size_t section;
    int position;
    SectionEntry entry;
};

// The patient's chart-section values, each with its day, section and place within the section.
std::vector<DatedEntry> SectionValues(kp::RelationalConnector& connector, const std::string& patientId) {
    kp::Query query("select * from TChronologicalFieldValue where Respondent = :Id", &connector);
    query.SetParam("Id", patientId);
    std::vector<DatedEntry> entries;
    for (const auto& value : query.OpenAs<TChronologicalFieldValue>()) {
        DatedEntry dated{Day(value->GetTheDate()), SectionOf(*value), 0, {}};
        try {
            if (const TChronologicalField* field = value->GetField()) {
                dated.entry.field = field->GetName();
                dated.position = field->GetPos();
            }
            dated.entry.value = value->GetFieldValue();
        } catch (const kv::fb::FirebirdError&) {
            throw;
        } catch (const std::exception& e) {
            dated.entry.problem = e.what();
        }
        entries.push_back(std::move(dated));
    }
    std::stable_sort(entries.begin(), entries.end(), [](const DatedEntry& a, const DatedEntry& b) {
        return std::tie(a.section, a.position) < std::tie(b.section, b.position);
    });
    return entries;
}

// The sections of the notes: each note gets the entries of its own day.
void AddSections(PatientChart& chart, const std::vector<DatedEntry>& entries) {
    if (entries.empty()) return;
    for (ChartDocument& line : chart.documents) {
        if (!line.problem.empty() || !dynamic_cast<const TNotes*>(line.document.get())) continue;
        const std::chrono::local_days day = Day(line.document->GetBaseDocTheDate());
        for (const DatedEntry& dated : entries) {
            if (dated.day != day) continue;
            const std::string& heading = SectionHeadings()[dated.section];
            if (line.sections.empty() || line.sections.back().heading != heading) line.sections.push_back({heading, {}});
            line.sections.back().entries.push_back(dated.entry);
        }
    }
}

template <class T>
std::vector<kp::Handle<T>> ReferringTo(kp::Connector& connector, const std::string& className,
                                       const std::string& attribute, const std::string& id) {
    kp::Query query("select * from " + className + " where " + attribute + " = :Id", &connector);
    query.SetParam("Id", id);
    return query.OpenAs<T>();
}

// Runs read; a failure other than the connection's becomes the list's problem.
template <class Read>
void ReadRecords(std::string& problem, Read&& read) {
    try {
        read();
    } catch (const kv::fb::FirebirdError&) {
        throw;
    } catch (const std::exception& e) {
        problem = e.what();
    }
}

// The patient's lab results, home test tracks and insurances.
void LoadRecords(kp::RelationalConnector& connector, const std::string& patientId, PatientChart& chart) {
    ReadRecords(chart.labResultsProblem, [&] {
        auto headers = ReferringTo<TTestResultHeader>(connector, "TTestResultHeader", "Respondent", patientId);
        std::stable_sort(headers.begin(), headers.end(), [](const auto& a, const auto& b) { return a->GetPos() < b->GetPos(); });
        std::vector<LabResults> results;
        for (auto& header : headers) {
            auto found = ReferringTo<TTestResult>(connector, "TTestResult", "Header", header->Id());
            results.push_back({std::move(header), std::move(found)});
        }
        chart.labResults = std::move(results);
    });
    ReadRecords(chart.testTracks.problem, [&] {
        chart.testTracks.items = ReferringTo<TTestTrack>(connector, "TTestTrack", "Respondent", patientId);
    });
    ReadRecords(chart.testTrackDays.problem, [&] {
        auto days = ReferringTo<TTestTrackDay>(connector, "TTestTrackDay", "Respondent", patientId);
        std::stable_sort(days.begin(), days.end(), [](const auto& a, const auto& b) { return a->GetTheDate() < b->GetTheDate(); });
        chart.testTrackDays.items = std::move(days);
    });
    ReadRecords(chart.insurances.problem, [&] {
        chart.insurances.items = ReferringTo<TInsuranceRespondentLink>(connector, "TInsuranceRespondentLink", "Respondent", patientId);
    });
}

}  // namespace

const std::vector<std::string>& SectionHeadings() {
    static const std::vector<std::string> headings = {
        "Chief complaint", "History of present illness", "Review of systems", "Physical exam", "Diagnoses",
        "Plan",            "Patient history",            "Procedures history", "Other findings"};
    return headings;
}

PatientChart LoadChart(kp::RelationalConnector& connector, const std::string& patientId) {
    PatientChart chart;
    chart.patient = kp::Retrieve<TRespondent>(patientId, &connector);
    if (!chart.patient) return chart;
    // The documents' identities, titles and dates come from their first table alone, so that a
    // document whose other rows are damaged still has its line; each is then loaded on its own.
    std::vector<ChartDocument> lines;
    {
        kv::fb::Statement& listed =
            connector.CachedStatement("SELECT Id, Name, DateCreated FROM BaseDocument WHERE RespondentId = ?");
        listed.SetString(0, patientId);
        listed.Execute();
        while (listed.Fetch()) {
            ChartDocument line;
            line.id = listed.GetString(0);
            line.name = listed.GetString(1);
            line.date = listed.GetDateTime(2);
            lines.push_back(std::move(line));
        }
    }
    for (ChartDocument& line : lines) {
        try {
            line.document = kp::Retrieve<TBaseDocument>(line.id, &connector);
            if (!line.document) continue;  // removed since it was listed
            if (line.document->GetIsDeleted()) continue;
            FillLine(line);
        } catch (const kv::fb::FirebirdError&) {
            throw;  // the connection, not this document
        } catch (const std::exception& e) {
            line.problem = e.what();
            line.attachments.clear();
            if (line.mainGroup.empty()) line.mainGroup = "Documents that cannot be read";
        }
        chart.documents.push_back(std::move(line));
    }
    std::stable_sort(chart.documents.begin(), chart.documents.end(), [](const ChartDocument& a, const ChartDocument& b) {
        return std::tie(a.mainGroup, a.subGroup, b.date) < std::tie(b.mainGroup, b.subGroup, a.date);
    });
    for (ChartDocument& line : chart.documents) {
        if (!line.problem.empty()) continue;
        TBaseDocument* document = line.document.get();
        if (auto* popup = dynamic_cast<TFlagnote*>(document))
            chart.popupNotes.push_back(popup);
        else if (auto* note = dynamic_cast<TNotes*>(document))
            chart.notes.push_back(note);
        else if (auto* script = dynamic_cast<TScript*>(document))
            chart.prescriptions.push_back(script);
        else if (auto* vitals = dynamic_cast<TVitalSigns*>(document))
            chart.vitalSigns.push_back(vitals);
        else if (auto* response = dynamic_cast<TRespondentAnswer*>(document))
            chart.responses.push_back(response);
    }
    AddSections(chart, SectionValues(connector, patientId));
    LoadRecords(connector, patientId, chart);
    std::stable_sort(chart.vitalSigns.begin(), chart.vitalSigns.end(),
                     [](const TVitalSigns* a, const TVitalSigns* b) { return a->GetDateCreated() < b->GetDateCreated(); });
    return chart;
}

std::string FormatDateTime(kp::DateTime value) {
    if (value == 0) return {};
    // 0001-01-01 to 9999-12-31 23:59; anything else is a damaged value, not a date.
    if (!(value >= -693593.0 && value < 2958466.0)) return "invalid date";
    const auto minute = std::chrono::round<std::chrono::minutes>(kp::ToLocalTime(value));
    std::string text = kp::IsoDateTime(kp::FromLocalTime(minute));
    text[10] = ' ';
    return text.substr(0, 16);
}

std::string FormatDate(kp::DateTime value) { return FormatDateTime(value).substr(0, 10); }

}  // namespace kv::viewer
