#pragma once
// Schedules the suite's server programs run: synchronisation schedules (TSyncShedule, with the
// working folder of prophylaxis backups derived from the site's backup folder and their
// retention from their rhythm), records of locked schedules, the last run of a schedule
// (TScheduleLastExecute, kept under the schedule's own id) and full-inquiry schedules
// (TFullInquirySchedule: a stored full-inquiry query run on a calendar recurrence, whose last-run
// record goes with it). The runners that evaluate them live outside the model. The class names'
// spellings (TSyncShedule) are the stored ones.
#include <cstdint>
#include <string>

#include "Core/Model/Documents/BaseDocument.h"

namespace kv {

class TFullInquiryQueries;
class TSecondUser;
class TTemplate;

class TSyncShedule : public TBaseDocument {
    KV_PERSISTENT(TSyncShedule, TBaseDocument)
    KV_BOOLEAN(IsActive)
    KV_MEMO(Correspondents)
    KV_STRING(CorrespondentType)
    KV_INTEGER(DeleteAfterDay)
    KV_BOOLEAN(Fields)
    KV_BOOLEAN(Friday)
    KV_DATETIME(FromDate)
    KV_DATETIME(LastActivity)
    KV_ATTRIBUTE_OWN_ACCESSORS(Memo, LocalPath)
    KV_BOOLEAN(Monday)
    KV_BOOLEAN(OnlyPatient)
    KV_BOOLEAN(PickList)
    KV_MEMO(QPanelStr)
    KV_INTEGER(RepeatEvery)
    KV_BOOLEAN(Saturday)
    KV_MEMO(SQLText)
    KV_DATETIME(StartTime)
    KV_BOOLEAN(Stylus)
    KV_BOOLEAN(Sunday)
    KV_INTEGER(SyncType)
    KV_BOOLEAN(Thursday)
    KV_BOOLEAN(Tuesday)
    KV_BOOLEAN(Wednesday)
    KV_BOOLEAN(Week)

public:
    // The sync type of the prophylaxis backup, which works under the site's backup folder.
    static constexpr std::int32_t kProphylaxisSyncType = 2;

    // The working folder. An empty one (or one of the two placeholders "\Prophylaxis" and
    // "\Prophilaxis") is derived from the backup folder of the server options read through this
    // record's connector: that folder with a trailing backslash, and for a prophylaxis schedule
    // "Prophylaxis\<Name>" under it, whose retention (DeleteAfterDay, when 0) then follows its
    // rhythm name. Inside the imaging program a derived folder of any other schedule is stored
    // at once (a store error reaches the caller, the folder stays in memory); otherwise it waits
    // for the record's next store. Errors of the server options reach the caller.
    virtual std::string GetLocalPath();
    virtual void SetLocalPath(const std::string& value) { ChangeValue(_LocalPath, value, Attribute_LocalPath); }
};

// A lock on a schedule, as the schedule runner keeps it: only the base object's id.
class TSyncSheduleLocked : public TBaseMVObject {
    KV_PERSISTENT(TSyncSheduleLocked, TBaseMVObject)
};

// When a schedule last ran; the record carries the schedule's own id.
class TScheduleLastExecute : public TBaseMVObject {
    KV_PERSISTENT(TScheduleLastExecute, TBaseMVObject)
    KV_DATETIME(LastExecute)
};

class TFullInquirySchedule : public TBaseDocument {
    KV_PERSISTENT(TFullInquirySchedule, TBaseDocument)
    KV_INTEGER(DailyDay)
    KV_INTEGER(DailyType)
    KV_DATETIME(EndDate)
    KV_BOOLEAN(ForReview)
    KV_BOOLEAN(IsRecurrence)
    KV_INTEGER(MergeType)
    KV_INTEGER(MonthlyDayDay)
    KV_INTEGER(MonthlyDayMonth)
    KV_INTEGER(MonthlyTheMonth)
    KV_INTEGER(MonthlyTheType)
    KV_INTEGER(MonthlyTheTypeForDay)
    KV_INTEGER(MonthlyType)
    KV_REFERENCE(FlagnoteAuthor, TSecondUser)
    KV_MEMO(FlagnoteCorrespondents)
    KV_REFERENCE(Query, TFullInquiryQueries)
    KV_INTEGER(RangeEndAfterCount)
    KV_DATETIME(RangeEndByDate)
    KV_INTEGER(RangeType)
    KV_INTEGER(RecurrenceType)
    KV_DATETIME(StartDate)
    KV_REFERENCE(Template, TTemplate)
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

protected:
    // After the document's clean-up, the schedule's last-run record (same id, same connector)
    // is disposed when there is one; its errors reach the caller.
    void AfterDispose() override;
};

}  // namespace kv
