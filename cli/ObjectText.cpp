#include "cli/ObjectText.h"

#include <filesystem>

namespace vurn::cli {

std::unique_ptr<ObjectNames> openNames(const std::string& namesFile, const std::string& stem) {
    // Names only: an object without one shows its identifier once, not twice.
    if (!namesFile.empty()) return std::make_unique<ObjectNames>(ObjectNames::FilePath{namesFile}, 1);
    std::error_code ec;
    const std::string cwd = std::filesystem::current_path(ec).string();
    return std::make_unique<ObjectNames>(ec ? "." : cwd, stem, 1);
}

std::string kindText(ObjectId id) {
    switch (objectKind(id)) {
    case ObjectKind::AnalogInput: return isThreePointInput(id) ? "three-point input" : "two-point input";
    case ObjectKind::ServoGauge: return "servo gauge";
    case ObjectKind::Power: return "power object";
    case ObjectKind::Other: break;
    }
    return "other";
}

std::string describeKind(const ServerObject& object) {
    std::string text = kindText(object.id);
    if (objectKind(object.id) == ObjectKind::ServoGauge)
        text += " " + std::to_string(object.outputMin) + ".." + std::to_string(object.outputMax);
    return text;
}

}  // namespace vurn::cli
