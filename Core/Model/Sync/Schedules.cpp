#include "Core/Model/Sync/Schedules.h"

#include <map>

#include "Core/Model/Settings/ServerOptions.h"
#include "Core/Utils/Descriptors.h"

namespace kv {

namespace {

// Placeholders older editors stored instead of a folder; repaired like an empty value.
constexpr char kProphylaxisPlaceholder[] = "\\Prophylaxis";
constexpr char kProphilaxisPlaceholder[] = "\\Prophilaxis";

// Days a prophylaxis backup is kept, by the rhythm its schedule is named after (exact case).
std::int32_t RetentionDaysOf(const std::string& rhythm) {
    static const std::map<std::string, std::int32_t> days = {
        {"Hourly", 2}, {"Daily", 10}, {"Weekly", 35}, {"Monthly", 90}, {"Quarterly", 178}, {"Annually", 370},
    };
    const auto found = days.find(rhythm);
    return found == days.end() ? 0 : found->second;
}

}  // namespace

std::string TSyncShedule::GetLocalPath() {
    if (!_LocalPath.empty() && _LocalPath != kProphylaxisPlaceholder && _LocalPath != kProphilaxisPlaceholder)
        return _LocalPath;

    TQuillon imaging;
    // The suite's folders are stored as Windows paths, whatever machine reads them.
    std::string backupFolder = ServerOptions(&GetConnector()).GetBackupPath();
    if (backupFolder.empty() || backupFolder.back() != '\\') backupFolder += '\\';
    SetLocalPath(backupFolder);

    const bool prophylaxis = GetSyncType() == kProphylaxisSyncType;
    if (prophylaxis) {
        SetLocalPath(backupFolder + "Prophylaxis\\" + GetName());
        if (GetDeleteAfterDay() == 0) SetDeleteAfterDay(RetentionDaysOf(GetName()));
    }
    if (imaging.GetIsCurrent() && !prophylaxis) Store();
    // Never empty now, so a second reading returns it as it is.
    return _LocalPath;
}

void TFullInquirySchedule::AfterDispose() {
    Inherited::AfterDispose();
    kp::Connector& connector = GetConnector();
    if (!ObjectExists<TScheduleLastExecute>(Id(), &connector)) return;
    kp::Handle<TScheduleLastExecute> lastRun = kp::Retrieve<TScheduleLastExecute>(Id(), &connector, false);
    if (lastRun) lastRun->FullSilentDispose();
}

}  // namespace kv
