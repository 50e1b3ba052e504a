#include "cli/ServerBackup.h"

#include <ctime>

#include "cli/ObjectCheck.h"

namespace vurn::cli {

BackupEntry backupEntry(ObjectId id, const CVURN_CalObject& object, const std::string& name) {
    BackupEntry entry{id, object.stored.value_or(kNoCalibration), name, 0};
    if (!object.calibrated)
        entry.form = BackupEntry::NoCalibration;
    else if (checkObject(id, object).state == Finding::BadRecord)
        entry.form = BackupEntry::RawValues;
    return entry;
}

std::string utcNow(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::gmtime_r(&now, &tm);
    char text[64];
    std::strftime(text, sizeof text, format, &tm);
    return text;
}

}  // namespace vurn::cli
