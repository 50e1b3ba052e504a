/*
 * Maps behaviour names to flags and back through one table, and picks the first value of a state
 * answer from the flags. parseBehaviours() and names() both walk behaviourTable(), so a new
 * behaviour needs a row there to be chosen by name and to be printed. The parsed result is a set:
 * the order and repeats of the list are lost.
 */
#include "sim/Behaviours.h"

#include <sstream>

#include "sim/Excerpt.h"

namespace vurn::sim {

const std::vector<BehaviourInfo>& behaviourTable() {
    static const std::vector<BehaviourInfo> table{
        {Behaviour::OnChange, "on-change", "live values only when they change, none as a stream starts"},
        {Behaviour::Reversed, "reversed", "the opening answers in the order list, names stem, version"},
        {Behaviour::StemLate, "stem-late", "the names stem only after the first state answer"},
        {Behaviour::RangeFirst, "range-first", "a servo gauge's range before its state answer"},
        {Behaviour::FirstZero, "first-zero", "state answers whose first value is 0"},
        {Behaviour::FirstRange, "first-range", "state answers whose first value is the low end of its range"},
        {Behaviour::Split, "split", "every message cut into pieces of 1 to 7 bytes, written apart"},
        {Behaviour::Batch, "batch", "the answers to a read in one write; live values 8 reports at once"},
        {Behaviour::NoStore, "no-store", "a fault: stores are dropped, state answers keep the old record"},
    };
    return table;
}

std::string Behaviours::names() const {
    std::string text;
    for (const BehaviourInfo& info : behaviourTable())
        if (has(info.behaviour)) text += (text.empty() ? "" : ",") + std::string(info.name);
    return text;
}

std::optional<Behaviours> parseBehaviours(const std::string& list, std::string& error) {
    Behaviours behaviours;
    std::istringstream in(list);
    for (std::string name; std::getline(in, name, ',');) {
        // Empty pieces are skipped, so "" yields no behaviour and "split,,batch" yields two.
        if (name.empty()) continue;
        bool known = false;
        for (const BehaviourInfo& info : behaviourTable())
            if (name == info.name) {
                behaviours.add(info.behaviour);
                known = true;
            }
        // The match is exact, spaces included; the first unknown name ends the parse, and the
        // flags gathered so far are not returned.
        if (!known) {
            error = "not a behaviour: " + excerpt(name);
            return std::nullopt;
        }
    }
    return behaviours;
}

std::uint32_t firstStateValue(const Behaviours& behaviours, const CalRecord& stored, const SimObject* object) {
    // Tested first, so it wins when both behaviours are set.
    if (behaviours.has(Behaviour::FirstZero)) return 0;
    if (behaviours.has(Behaviour::FirstRange)) {
        // Without an object there is no range to take the low end of, so 0 is given, as for the
        // kinds not listed below.
        if (!object) return 0;
        switch (objectKind(object->id)) {
        case ObjectKind::AnalogInput: return wordOf(object->inputMin);
        case ObjectKind::ServoGauge: return object->servo.outputMin;
        default: return 0;
        }
    }
    return stored.minimum;
}

}  // namespace vurn::sim
