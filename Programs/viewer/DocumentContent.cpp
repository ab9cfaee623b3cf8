/*
 * Turns one loaded chart document into rich text or into a file. LoadDocumentContent picks by the
 * document's concrete type: notes and comments load their stored RTF or text, pop-up notes load
 * themselves, and every other kind is summarised as "label: value" lines by DocumentValues.
 * DocumentFile builds an attachment from picture, PDF or office bytes, and LoadCannotBeRead
 * replaces the editor's content with a failure reason. LoadDocumentContent and DocumentFile throw
 * for a line carrying a load problem, and IsPicture answers false for one.
 */
#include "DocumentContent.h"

#include <QStringList>

#include <cmath>
#include <stdexcept>

#include "Core/Model/Questionnaires/Questionnaires.h"
#include "ChartText.h"
#include "ModelText.h"

namespace kv::viewer {

namespace {

// Zero counts as not recorded and gives an empty string, which Values then drops; 98.6 with one
// decimal reads "98.6".
QString Number(double value, int decimals) {
    return value == 0 ? QString() : QString::number(value, 'f', decimals);
}

// Feet and inches as the model keeps them (5.06 is 5 ft 6 in).
QString Height(double feetDotInches) {
    if (feetDotInches == 0) return {};
    const int feet = static_cast<int>(std::floor(feetDotInches));
    // Rounding instead of truncating matters because the fraction is inexact in floating point:
    // (5.06 - 5) * 100 comes out just under 6, and lround turns it into 6.
    const int inches = static_cast<int>(std::lround((feetDotInches - feet) * 100));
    return QString("%1 ft %2 in").arg(feet).arg(inches);
}

// Lines of "label: value", values left out when empty.
class Values {
public:
    // An empty value adds no line, so an unset field never shows a bare label.
    void Add(const QString& label, const QString& value) {
        if (!value.isEmpty()) lines_.append(label + ": " + value);
    }
    QString Text() const { return lines_.join('\n'); }

private:
    QStringList lines_;
};

// Tries the known kinds in order with dynamic_cast, and the first match decides the lines. Date
// and author are then appended for every kind.
QString DocumentValues(const ChartDocument& line) {
    TBaseDocument* document = line.document.get();
    Values values;
    if (auto* script = dynamic_cast<TScript*>(document)) {
        values.Add("Prescription", ToQtText(line.name));
        values.Add("Drug", ToQtText(script->GetDrug()));
        values.Add("Dosage", ToQtText(script->GetDosage()));
        values.Add("Daily dose", ToQtText(script->GetDaily()));
        values.Add("Dispensed", ToQtText(script->GetDispensed()));
        values.Add("Instructions", ToQtText(script->GetInstruction()));
        values.Add("Expiry", ToQtText(FormatDate(script->GetExpDate())));
    } else if (const auto* vitals = dynamic_cast<const TVitalSigns*>(document)) {
        values.Add("Vital signs", ToQtText(line.name));
        values.Add("Height", Height(vitals->GetHeight()));
        const QString weight = Number(vitals->GetWeight(), 1);
        // The unit is appended only to a value that is present, so an empty weight stays empty and
        // is dropped.
        values.Add("Weight", weight.isEmpty() ? weight : weight + " lb");
        values.Add("Body-mass index", Number(vitals->GetBMI(), 1));
        // Blood pressure shows only when the systolic value is set; a zero diastolic still prints,
        // as in "120/0 mmHg".
        if (vitals->GetSystolic() != 0)
            values.Add("Blood pressure", QString("%1/%2 mmHg").arg(vitals->GetSystolic()).arg(vitals->GetDiastolic()));
        const QString pulse = Number(vitals->GetPulse(), 0);
        values.Add("Pulse", pulse.isEmpty() ? pulse : pulse + " per minute");
        const QString temperature = Number(vitals->GetTemperature(), 1);
        values.Add("Temperature", temperature.isEmpty() ? temperature : temperature + QString::fromUtf8(" °F"));
    } else if (const auto* response = dynamic_cast<const TRespondentAnswer*>(document)) {
        const TQuestionnaire* questionnaire = response->GetQuestionnaire();
        // The questionnaire's own name is preferred; without a questionnaire, the chart line's
        // title is used.
        values.Add("Questionnaire", ToQtText(questionnaire ? questionnaire->GetName() : line.name));
        for (int i = 0; i < response->AnswerCount(); ++i) {
            const TAnswer* answer = response->GetAnswers(i);
            const TQuestion* question = answer->GetQuestion();
            // Each answer becomes one line, labelled by its question's plain-text name, or by
            // "Answer" when the question is missing.
            values.Add(question ? PlainText(question->GetName()) : QString("Answer"), ToQtText(answer->GetName()));
        }
    } else {
        values.Add("Document", ToQtText(line.name));
    }
    values.Add("Date", ToQtText(FormatDateTime(line.date)));
    values.Add("Author", ToQtText(line.author));
    return values.Text();
}

// The note's sections below its text, each under its heading; an entry reads "field: value".
void AddSections(const std::vector<ChartSection>& sections, richtext::RichEditor& editor) {
    // Headings are bold at 24 half-points; entry lines are added without a format of their own.
    richtext::Document& document = editor.GetDocument();
    richtext::CharFormat heading;
    heading.bold = true;
    heading.halfPoints = 24;
    for (const ChartSection& section : sections) {
        // An empty paragraph before each heading keeps sections apart from the note text and from
        // each other.
        document.AddParagraph("");
        document.AddParagraph(section.heading, heading);
        for (const SectionEntry& entry : section.entries) {
            // An entry with a problem shows the reason alone, without its field name. A good entry
            // reads "field: value", or just the value when it has no field.
            QString text = entry.problem.empty() ? PlainText(entry.value) : CannotBeRead(MessageText(entry.problem));
            if (!entry.field.empty() && entry.problem.empty()) text = ToQtText(entry.field) + ": " + text;
            // Each line of a value a paragraph of its own; what the stored text cannot spell
            // (only a reason can hold such) is shown with stand-ins.
            for (const QString& line : text.split('\n')) {
                try {
                    document.AddParagraph(ToModelText(line));
                } catch (const std::exception&) {
                    document.AddParagraph(line.toLatin1().toStdString());
                }
            }
        }
    }
}

}  // namespace

QString PlainText(const std::string& stored) {
    // A throwaway editor parses the stored text, whether RTF or plain, and its text is taken back
    // out and trimmed.
    richtext::RichEditor editor;
    editor.LoadRTFOrText(stored);
    return ToQtText(editor.GetText()).trimmed();
}

kp::Handle<TBaseAttachments> DocumentFile(const ChartDocument& line) {
    // A line that failed to load throws its own problem text, so callers show it like any other
    // read failure.
    if (!line.problem.empty()) throw std::runtime_error(line.problem);
    const TBaseDocument* document = line.document.get();
    std::string bytes;
    std::string extension;
    if (const auto* picture = dynamic_cast<const TAlbumDocument*>(document)) {
        bytes = picture->GetImage();
        extension = picture->GetExt();
    } else if (const auto* pdf = dynamic_cast<const TPDFDocument*>(document)) {
        bytes = pdf->GetPDF();
        extension = ".pdf";
    } else if (const auto* office = dynamic_cast<const TOfficeDocument*>(document)) {
        bytes = office->GetDocument();
        extension = office->GetFileExt();
    } else {
        return {};
    }
    // Extensions are normalised to start with a dot: "jpg" becomes ".jpg", and an empty one stays
    // empty.
    if (!extension.empty() && extension.front() != '.') extension.insert(0, 1, '.');
    std::string name = line.name.empty() ? std::string("document") : line.name;
    const QString title = ToQtText(name), ending = ToQtText(extension);
    // The extension is appended only when the title does not already end with it, ignoring case.
    // "scan" becomes "scan.pdf" and "Scan.PDF" stays as it is; an empty title becomes "document"
    // first.
    if (!title.endsWith(ending, Qt::CaseInsensitive)) name += extension;
    auto file = kp::Create<TBaseAttachments>(&document->GetConnector());
    file->SetFileName(name);
    file->SetExt(extension);
    file->SetFileBlob(bytes);
    return file;
}

bool IsPicture(const ChartDocument& line) {
    // A line with a problem is never a picture, even when its document object is an album
    // document.
    return line.problem.empty() && dynamic_cast<const TAlbumDocument*>(line.document.get());
}

void LoadCannotBeRead(const std::exception& error, richtext::RichEditor& editor) {
    const QString text = CannotBeRead(error);
    editor.Clear();
    try {
        editor.InsertText(ToModelText(text));
    } catch (const std::exception&) {
        // A reason the stored text cannot spell is shown with stand-ins rather than not at all.
        editor.InsertText(text.toLatin1().toStdString());
    }
}

void LoadDocumentContent(const ChartDocument& line, richtext::RichEditor& editor) {
    if (!line.problem.empty()) throw std::runtime_error(line.problem);
    TBaseDocument* document = line.document.get();
    if (const auto* note = dynamic_cast<const TNotes*>(document)) {
        editor.LoadRTFOrText(note->GetNote());
        // Only notes get their sections appended after the loaded text; comments and pop-up notes
        // are shown as stored.
        AddSections(line.sections, editor);
    } else if (const auto* comment = dynamic_cast<const TComment*>(document)) {
        editor.LoadRTFOrText(comment->GetNotes());
    } else if (const auto* popup = dynamic_cast<const TFlagnote*>(document)) {
        popup->LoadToRichViewEdit(editor);
    } else {
        // Every other kind goes through DocumentValues, so the page shows its values as plain
        // lines.
        editor.LoadRTFOrText(ToModelText(DocumentValues(line)));
    }
}

}  // namespace kv::viewer
