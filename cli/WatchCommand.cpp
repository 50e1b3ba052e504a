// vurn-cal watch: live values of analog inputs until SIGINT or SIGTERM.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>

#include <fcntl.h>
#include <unistd.h>

#include "cli/Commands.h"
#include "cli/Failure.h"
#include "cli/ObjectText.h"
#include "cli/Output.h"
#include "cli/Session.h"
#include "link/Messages.h"
#include "names/NameText.h"

namespace vurn::cli {

namespace {

// Written to by the signal handler, read by the wait for messages.
int g_wakeWrite = -1;

void onStopSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_wakeWrite, &byte, 1);
    errno = saved;
}

// SIGINT and SIGTERM wake the returned descriptor for as long as this lives.
class StopSignals {
public:
    StopSignals() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
            throw Failure(std::string("pipe: ") + std::strerror(errno));
        m_read = fds[0];
        g_wakeWrite = fds[1];
        struct sigaction action {};
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, &m_oldInt);
        ::sigaction(SIGTERM, &action, &m_oldTerm);
    }
    ~StopSignals() {
        ::sigaction(SIGINT, &m_oldInt, nullptr);
        ::sigaction(SIGTERM, &m_oldTerm, nullptr);
        ::close(g_wakeWrite);
        g_wakeWrite = -1;
        ::close(m_read);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    int fd() const { return m_read; }

private:
    int m_read = -1;
    struct sigaction m_oldInt {};
    struct sigaction m_oldTerm {};
};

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
    bool haveStem = false;
    for (;;) {
        const Message message = session.receive(deadline);
        if (message.type == MsgNamesStem) {
            present.namesStem = parseNamesStem(message);
            haveStem = true;
        }
        if (message.type == MsgObjectList) {
            present.objects = parseObjectList(message);
            if (haveStem) return present;
        }
    }
}

// "0x12305300         512  Left throttle": a value in a column wide enough
// for any, so that an updating line keeps its width.
std::string valueText(ObjectId id, std::int32_t value, ObjectNames& names) {
    char number[16];
    std::snprintf(number, sizeof number, "%11d", value);
    std::string text = displayForm(id) + " " + number;
    const std::string name = givenName(&names, id);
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
            std::fprintf(stderr, "vurn-cal: %s is not on this server\n", displayForm(id).c_str());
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
    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    std::map<ObjectId, std::int32_t> latest;
    // Until stopped, or until standard output takes no more.
    while (!outputFailed()) {
        const auto message = session.receiveUnless(stop.fd());
        if (!message) break;
        if (message->type != MsgInputValue) continue;
        const auto input = parseInputValue(*message);
        if (!input || std::find(ids.begin(), ids.end(), input->objectId) == ids.end()) continue;
        if (!terminal) {
            // Flushed at the top of the loop, where a failure keeps its errno.
            printOut(valueText(input->objectId, input->value, *names) + "\n");
            continue;
        }
        latest[input->objectId] = input->value;
        std::string line = "\r";
        for (const auto& [id, value] : latest) line += valueText(id, value, *names) + "   ";
        printOut(line + "\033[K");
    }
    if (terminal) printOut("\n");

    session.send(joined(ids, buildInputStop, buildCalEnd));
    session.finish();
    return skipped ? kExitPartly : kExitDone;
}

}  // namespace vurn::cli
