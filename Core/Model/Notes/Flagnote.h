#pragma once
// Pop-up notes: short rich-text messages shown on users' screens, with an author, recipients,
// attached files, a stamp position, a reply request and an optional calendar recurrence (the
// same attributes as a full-inquiry schedule). A note may be a copy of a main note. The content
// is the rich-text editor's own format; the note moves it to and from an editor. Also the
// note's last-run record and its audit records.
#include <cstdint>
#include <string>

#include "Core/Model/Documents/Attachments.h"
#include "Core/Model/Documents/BaseDocument.h"
#include "Core/Model/History/Histories.h"

namespace kv::richtext {
class RichEditor;
}

namespace kv {

class TSecondUser;

class TFlagnote : public TBaseDocument {
    KV_PERSISTENT(TFlagnote, TBaseDocument)
    KV_REFERENCE_OWN_SETTER(LocalAuthor, TSecondUser)
    KV_REFERENCES(Attachments, TFlagnoteAttachments)
    KV_STRING(AuthorName)
    KV_MEMO(Content)
    KV_MEMO(Correspondents)
    KV_INTEGER(DailyDay)
    KV_INTEGER(DailyType)
    KV_DATETIME(EndDate)
    KV_BOOLEAN(IsLocal)
    KV_BOOLEAN(IsRecurrence)
    KV_STRING(MainPinID, KV_SIZE(64), KV_INDEXED)  // the main note's Id; empty for a main note
    KV_INTEGER(MonthlyDayDay)
    KV_INTEGER(MonthlyDayMonth)
    KV_INTEGER(MonthlyTheMonth)
    KV_INTEGER(MonthlyTheType)
    KV_INTEGER(MonthlyTheTypeForDay)
    KV_INTEGER(MonthlyType)
    KV_MEMO(OriginalContent)
    KV_INTEGER(RangeEndAfterCount)
    KV_DATETIME(RangeEndByDate)
    KV_INTEGER(RangeType)
    KV_INTEGER(RecurrenceType)
    KV_BOOLEAN(RSVP)
    KV_INTEGER(StampLocation)
    KV_DATETIME(StartDate)
    KV_BOOLEAN(WeeklyFriday)
    KV_BOOLEAN(WeeklyMonday)
    KV_BOOLEAN(WeeklySaturday)
    KV_BOOLEAN(WeeklySunday)
    KV_BOOLEAN(WeeklyThursday)
    KV_BOOLEAN(WeeklyTuesday)
    KV_BOOLEAN(WeeklyWednesday)
    KV_INTEGER(WeeklyWeek)
    KV_INTEGER(YearlyEveryDay)
    KV_INTEGER(YearlyEveryMonth)
    KV_INTEGER(YearlyTheMonth)
    KV_INTEGER(YearlyTheType)
    KV_INTEGER(YearlyTheTypeForDay)
    KV_INTEGER(YearlyType)

public:
    // Stores the author; a user also gives the note its AuthorName (none keeps the old name).
    void SetLocalAuthor(TSecondUser* value);

    // The attached files (GetAttachments(i), ClearAttachments and the other list operations
    // come with the attribute; clearing keeps the attachment records).
    int GetAttachmentCount() const { return AttachmentsCount(); }

    // Shows the note in the editor, replacing its document; content the editor refuses leaves
    // it empty and raises nothing. The editor is formatted in every case.
    void LoadToRichViewEdit(richtext::RichEditor& editor) const;
    // Adds the note after the editor's document; refused content changes nothing.
    void InsertToRichViewEdit(richtext::RichEditor& editor) const;
    // Stores the editor's whole document into Content (or OriginalContent), without change
    // notification.
    void SaveFromRichViewEdit(const richtext::RichEditor& editor);
    void SaveOriginalFromRichViewEdit(const richtext::RichEditor& editor);

    // The length of Content in bytes.
    std::int64_t Size() const override;

protected:
    // Deletes the last-run record and the copies of the note, each committed at once.
    void BeforeDispose() override;
    // After the document clean-up, disposes the attached files and empties the list.
    void AfterDispose() override;

private:
    void SaveEditorInto(const richtext::RichEditor& editor, std::string& member, const kp::AttributeMetadata& attribute);
};

// When a note last popped up; it carries the note's own Id.
class TFlagnoteLastExecute : public TBaseMVObject {
    KV_PERSISTENT(TFlagnoteLastExecute, TBaseMVObject)
    KV_DATETIME(LastExecute)
};

// Audit records of notes; the class tells the event.
class TBaseFlagnoteHistory : public TBaseHistory {
    KV_PERSISTENT(TBaseFlagnoteHistory, TBaseHistory)
    KV_STRING(Name, KV_SIZE(100))  // the note's name at the time
    KV_REFERENCE(Flagnote, TFlagnote, KV_INDEXED, KV_HISTORIC)
};
class TCreateFlagnoteHistory : public TBaseFlagnoteHistory {
    KV_PERSISTENT(TCreateFlagnoteHistory, TBaseFlagnoteHistory)
};
class TEditFlagnoteHistory : public TBaseFlagnoteHistory {
    KV_PERSISTENT(TEditFlagnoteHistory, TBaseFlagnoteHistory)
};
class TDeleteFlagnoteHistory : public TBaseFlagnoteHistory {
    KV_PERSISTENT(TDeleteFlagnoteHistory, TBaseFlagnoteHistory)
};
class TReadFlagnoteHistory : public TBaseFlagnoteHistory {
    KV_PERSISTENT(TReadFlagnoteHistory, TBaseFlagnoteHistory)
};

}  // namespace kv
