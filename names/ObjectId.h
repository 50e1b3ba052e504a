// Object identifiers: field masks, kind tests and text forms.
//
// Bits 31-28 group, 27-20 panel within the group, 19-12 class, 11-8 subclass
// within the class, 7-0 index.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vurn {

using ObjectId = std::uint32_t;

constexpr ObjectId groupId(ObjectId id) { return id & 0xF0000000u; }
constexpr ObjectId panelId(ObjectId id) { return id & 0xFFF00000u; }
constexpr ObjectId classId(ObjectId id) { return id & 0x000FF000u; }
constexpr ObjectId subclassId(ObjectId id) { return id & 0x000FFF00u; }

constexpr bool hasClass(ObjectId id, unsigned classCode) {
    return classId(id) == (ObjectId{classCode} << 12);
}
constexpr bool hasClassAndSubclass(ObjectId id, unsigned classCode, unsigned subclassCode) {
    return subclassId(id) == ((ObjectId{classCode} << 12) | (ObjectId{subclassCode} << 8));
}
// Tested only where the class is already known.
constexpr bool hasSubclass(ObjectId id, unsigned subclassCode) {
    return (id & 0x00000F00u) == (ObjectId{subclassCode} << 8);
}
constexpr bool samePanel(ObjectId a, ObjectId b) { return ((a ^ b) & 0xFFF00000u) == 0; }

// What the tool does with an object. Decided here alone: the object table, the
// state queries and the calibration run all ask this function.
enum class ObjectKind {
    AnalogInput,  // class 0x05, subclass 0x3 (two-point) or 0x4 (three-point)
    ServoGauge,   // class 0x84 subclass 0x2 (powered through power objects), or class 0x81
    Power,        // class 0x89
    Other,        // not used by the tool
};

ObjectKind objectKind(ObjectId id);

inline bool isCalibratable(ObjectId id) {
    const ObjectKind kind = objectKind(id);
    return kind == ObjectKind::AnalogInput || kind == ObjectKind::ServoGauge;
}
// An analog input with a center position.
constexpr bool isThreePointInput(ObjectId id) { return hasSubclass(id, 0x4); }
// A servo gauge whose servo is switched on through a power object of its panel.
constexpr bool needsPowerObject(ObjectId id) { return hasClassAndSubclass(id, 0x84, 0x2); }

// "0x" and 8 upper-case hexadecimal digits: 0x0000A500.
std::string displayForm(ObjectId id);
// Any 32-bit word in the display form, for values that are not identifiers
// (a stored calibration word in a trace, say).
std::string hex32(std::uint32_t value);
// "0x" and 8 lower-case hexadecimal digits: 0x0000a500.
std::string unnamedForm(ObjectId id);

// The whole text as an identifier: "0x" or "0X" and 1 to 8 hexadecimal
// digits, either case. Decimal is not taken, so a leading 0 never reads as
// octal.
std::optional<ObjectId> readObjectId(std::string_view text);
// The whole text as a 32-bit word: an identifier's form, or a decimal number
// from -2147483648 to 4294967295, signed or not, a negative one standing for its two's
// complement (-500 is 0xFFFFFE0C). Leading zeros keep it decimal.
std::optional<std::uint32_t> readWord(std::string_view text);

}  // namespace vurn
