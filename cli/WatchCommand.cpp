// vurn-cal watch: live values of analog inputs until stopped (Ctrl-C).
#include <algorithm>
#include <cstdio>
#include <map>

#include "cli/Commands.h"
#include "cli/Failure.h"
#include "cli/ObjectText.h"
#include "cli/Output.h"
#include "cli/Session.h"
#include "cli/StopSignals.h"
#include "cli/Console.h"
#include "link/Messages.h"
#include "names/NameText.h"

namespace vurn::cli {

namespace {

Bytes joined(const std::vector<ObjectId>& ids, Bytes (*first)(std::uint32_t), Bytes (*second)(std::uint32_t)) {
    Bytes all;
    for (const ObjectId id : ids)
        for (const Bytes& m : {first(id), second(id)}) appendMessage(all, m);
    return all;
}

// The server's object list and names stem.
struct Present {
    std::vector<std::uint32_t> objects;
    std::string namesStem;
};
Present objectList(Session& session) {
    session.send(joinMessages({buildNamesStemRequest(), buildObjectListRequest()}));
    const auto deadline = session.answerDeadline();
    Present present;
    // The answers may come in either order.
    bool haveStem = false, haveList = false;
    while (!haveStem || !haveList) {
        const Message message = session.receive(deadline);
        if (message.type == MsgNamesStem && !haveStem) {
            present.namesStem = parseNamesStem(message);
            haveStem = true;
        }
        if (message.type == MsgObjectList && !haveList) {
            present.objects = parseObjectList(message);
            haveList = true;
        }
    }
    return present;
}

// "0x12305300         512  Left throttle": a value in a column wide enough
// for any, so that an updating line keeps its width.
std::string valueText(ObjectId id, std::int32_t value, ObjectNames& names) {
    char number[16];
    std::snprintf(number, sizeof number, "%11d", value);
    std::string text = displayForm(id) + " " + number;
    const std::string name = nameText(names, id);
    if (!name.empty()) text += "  " + name;
    return text;
}

}  // namespace

int runWatch(const CommonOptions& options, const std::vector<ObjectId>& requested) {
    for (const ObjectId id : requested)
        if (objectKind(id) != ObjectKind::AnalogInput)
            throw Failure(displayForm(id) + " is not an analog input");

    StopSignals stop;
    Session session(options.host, options.port, options.timeout, options.trace);
    const Present server = objectList(session);
    const std::vector<std::uint32_t>& present = server.objects;
    const auto names = openNames(options.namesFile, server.namesStem);
    std::vector<ObjectId> ids;
    bool skipped = false;
    for (const ObjectId id : requested) {
        if (std::find(ids.begin(), ids.end(), id) != ids.end()) continue;
        if (std::find(present.begin(), present.end(), id) == present.end()) {
            printError(displayForm(id) + " is not on this server");
            skipped = true;
            continue;
        }
        ids.push_back(id);
    }
    if (ids.empty()) {
        session.finish();
        return kExitPartly;
    }

    session.send(joined(ids, buildCalBegin, buildInputStart));
    const bool terminal = outputIsTerminal();
    // Each line is written as it comes, in one write that the room waited
    // for can take; nothing is left in a buffer to block the exit.
    writeThrough();
    std::map<ObjectId, std::int32_t> latest;
    // Until stopped, or until standard output takes no more.
    bool heldUp = false;
    while (!outputFailed()) {
        const auto message = session.receiveUnless(stop.stopRequested());
        if (!message) break;
        if (message->type != MsgInputValue) continue;
        const auto input = parseInputValue(*message);
        if (!input || std::find(ids.begin(), ids.end(), input->objectId) == ids.end()) continue;
        // A reader that takes nothing more must not hold up a stop.
        if (!waitForOutputRoom(stop.stopRequested())) {
            heldUp = true;
            break;
        }
        if (!terminal) {
            // A failure is seen at the top of the loop.
            printOut(valueText(input->objectId, input->value, *names) + "\n");
            continue;
        }
        latest[input->objectId] = input->value;
        std::string line = "\r";
        for (const auto& [id, value] : latest) line += valueText(id, value, *names) + "   ";
        printOut(line + "\033[K");
    }
    // Stopped while a write waited: the values shown so far are the output.
    const bool cutOff = stop.stopRequested() && endInterruptedOutput();
    if (!heldUp && !cutOff && terminal) printOut("\n");

    session.send(joined(ids, buildInputStop, buildCalEnd));
    session.finish();
    return skipped ? kExitPartly : kExitDone;
}

}  // namespace vurn::cli
