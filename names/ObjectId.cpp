#include "names/ObjectId.h"

#include <cstdio>

namespace vurn {

ObjectKind objectKind(ObjectId id) {
    if (hasClass(id, 0x05) && (hasSubclass(id, 0x3) || hasSubclass(id, 0x4)))
        return ObjectKind::AnalogInput;
    if (hasClassAndSubclass(id, 0x84, 0x2) || hasClass(id, 0x81)) return ObjectKind::ServoGauge;
    if (hasClass(id, 0x89)) return ObjectKind::Power;
    return ObjectKind::Other;
}

namespace {

std::string hexForm(std::uint32_t value, const char* format) {
    char text[16];
    std::snprintf(text, sizeof text, format, static_cast<unsigned long>(value));
    return text;
}

}  // namespace

std::string hex32(std::uint32_t value) { return hexForm(value, "0x%08lX"); }
std::string displayForm(ObjectId id) { return hex32(id); }
std::string unnamedForm(ObjectId id) { return hexForm(id, "0x%08lx"); }

}  // namespace vurn
