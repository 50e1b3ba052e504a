/*
 * Takes command lines on one thread and runs them on the server's loop, one at a time.
 * readCommands() cuts the input into lines, runOnServer() posts each to the io_context and waits
 * for its text, and runCommand() works on the server there, so that the console's thread does not
 * touch the server's state itself. readCommands() must not run on the loop's own thread: it would
 * wait for a task which that thread has yet to run.
 */
#include "sim/Console.h"

#include <future>
#include <memory>
#include <sstream>
#include <utility>

#include "sim/ConsoleInput.h"
#include "sim/Excerpt.h"

namespace vurn::sim {

namespace {

const char* kindName(ObjectId id) {
    switch (objectKind(id)) {
    case ObjectKind::AnalogInput: return isThreePointInput(id) ? "analog input (3-point)" : "analog input (2-point)";
    case ObjectKind::ServoGauge: return needsPowerObject(id) ? "servo gauge (powered)" : "servo gauge";
    case ObjectKind::Power: return "power object";
    default: return "other";
    }
}

std::string describeObject(const SimServer& server, const SimObject& o) {
    std::string text =
        displayForm(o.id) + (server.isPlugged(o.id) ? "  plugged    " : "  unplugged  ") + kindName(o.id);
    switch (objectKind(o.id)) {
    case ObjectKind::AnalogInput:
        text += ", input " + std::to_string(o.inputMin) + ".." + std::to_string(o.inputMax);
        break;
    case ObjectKind::ServoGauge:
        text += ", servo " + std::to_string(o.servo.outputMin) + ".." + std::to_string(o.servo.outputMax);
        break;
    default: break;
    }
    if (auto value = server.output(o.id)) text += ", output " + std::to_string(*value);
    if (const CalRecord* c = server.store().find(o.id))
        text += ", calibrated " + calibrationText(*c);
    if (const auto held = server.holds().find(o.id)) text += ", held at " + std::to_string(*held);
    return text;
}

}  // namespace

std::string runCommand(SimServer& server, const std::string& line) {
    std::istringstream words(line);
    std::string command, argument, extra;
    // The third word is read only to notice surplus: `list all` and `plug ID x` match no branch
    // below and end as unknown commands. A blank line gets an empty answer.
    words >> command >> argument >> extra;
    if (command.empty()) return "";
    if (command == "help" && argument.empty())
        return "commands:\n"
               "  list            objects, plugged state, outputs and calibrations\n"
               "  plug ID         plug the object back in (ID as 0x12305300)\n"
               "  unplug ID       unplug the object\n"
               "  hold ID VALUE   hold an analog input at VALUE, as a hand on the axis\n"
               "  sweep ID        let a held input sweep its range again\n"
               "  help            this text";
    if (command == "list" && argument.empty()) {
        std::string text;
        for (const SimObject& o : server.installation()) text += describeObject(server, o) + "\n";
        text += std::to_string(server.pluggedCount()) + " of " + std::to_string(server.installation().size()) +
                " objects plugged, " + std::to_string(server.clientCount()) + " client(s)";
        return text;
    }
    if ((command == "plug" || command == "unplug") && extra.empty()) {
        if (argument.empty()) return "usage: " + command + " ID (as 0x12305300)";
        const LineResult parsed = parseInstallationLine(argument);
        if (!parsed.object) return "not an object identifier: " + excerpt(argument);
        const ObjectId id = parsed.object->id;
        if (!server.findObject(id)) return displayForm(id) + " is not in the installation";
        if (command == "plug")
            return server.plug(id) ? displayForm(id) + " plugged" : displayForm(id) + " is already plugged";
        return server.unplug(id) ? displayForm(id) + " unplugged" : displayForm(id) + " is already unplugged";
    }
    // The whole line is passed on, since holdCommand() splits it itself and looks for a fourth
    // word, which the three read above would miss.
    if (command == "hold" || command == "sweep") return holdCommand(server.holds(), server.installation(), line);
    return "unknown command: " + excerpt(line) + " (try help)";
}

namespace {

// Runs one command on the server's loop and queues its answer; false when
// the server stopped first.
bool runOnServer(asio::io_context& io, SimServer& server, const std::string& line, const std::atomic<bool>& stopping,
                 LogQueue& output) {
    // The line is copied into the task because this function may return on `stopping` with the
    // task still queued; the server is held by reference and must outlive whatever the loop may
    // yet run. The shared_ptr makes the handler copyable, which a packaged_task is not.
    auto task = std::make_shared<std::packaged_task<std::string()>>([&server, line] { return runCommand(server, line); });
    std::future<std::string> reply = task->get_future();
    asio::post(io, [task] { (*task)(); });
    // `stopping` is looked at after each 100 ms without an answer, as a loop that has stopped
    // would never make the future ready.
    while (reply.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
        if (stopping) return false;
    // An exception thrown by runCommand() comes out here, on the console's thread.
    const std::string text = reply.get();
    return text.empty() || output.pushWaiting(LogStream::Out, text, stopping);
}

}  // namespace

void readCommands(asio::io_context& io, SimServer& server, const std::atomic<bool>& stopping, LogQueue& output) {
    std::string pending;
    // Within a line too long to take: everything up to its end is dropped.
    bool refusing = false;
    while (!stopping) {
        const ConsoleRead read = readConsoleInput(pending, std::chrono::milliseconds(200));
        if (read == ConsoleRead::Ended) return;  // end of input: the server carries on
        if (read == ConsoleRead::Nothing) continue;
        for (auto eol = pending.find('\n'); eol != std::string::npos; eol = pending.find('\n')) {
            std::string line = pending.substr(0, eol);
            pending.erase(0, eol + 1);
            // exchange() comes first so that the flag is cleared at every line end; behind the
            // size test, a tail itself over the limit would leave it set and the next good line
            // would be refused.
            if (std::exchange(refusing, false) || line.size() > kMaxCommandLine) {
                output.pushWaiting(LogStream::Err,
                                   "command refused: longer than " + std::to_string(kMaxCommandLine) + " bytes",
                                   stopping);
                continue;
            }
            if (!runOnServer(io, server, line, stopping, output)) return;
        }
        // Bounds `pending` while a line has no end yet. With reads of 1024 bytes, a 10000-byte
        // line is cleared at 5120; the other 4880 and their line feed then bring a single refusal.
        // A line of exactly 4096 bytes is still taken.
        if (pending.size() > kMaxCommandLine) {
            refusing = true;
            pending.clear();
        }
    }
}

}  // namespace vurn::sim
