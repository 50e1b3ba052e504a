#include "names/ObjectNames.h"

#include <string_view>
#include <utility>

#include "names/NameText.h"
#include "names/ObjectId.h"
#include "files/RegularFile.h"

namespace {

const char kSuffix[] = "_ObjectNames.txt";

// The stem arrives from the server: it may only name a file in the directory
// it is joined to, never reach into another one. "." and ".." are only the
// start of a file name there ("._ObjectNames.txt").
bool isPlainFileName(const std::string& stem) { return stem.find_first_of("/\\") == std::string::npos; }

// The names file's own form of an identifier: a lower-case "0x" and all 8
// digits, so that the name always starts in the same column.
constexpr std::size_t kIdColumns = 10;

}  // namespace

ObjectNames::ObjectNames(std::string directory, std::string stem, int namesOnly)
    : m_namesOnly(namesOnly) {
    if (!isPlainFileName(stem)) return;
    openFile(std::move(directory) + "/" + stem + kSuffix);
}

ObjectNames::ObjectNames(std::string pathPrefix, int namesOnly) : m_namesOnly(namesOnly) {
    openFile(std::move(pathPrefix) + kSuffix);
}

ObjectNames::ObjectNames(FilePath file, int namesOnly) : m_namesOnly(namesOnly) {
    openFile(std::move(file.path));
}

ObjectNames::~ObjectNames() {
    while (!m_names.empty()) m_names.erase(m_names.begin());
}

std::string ObjectNames::getName(unsigned long id) {
    // Identifiers are 32 bits wide; anything above cannot have an entry.
    id &= 0xFFFFFFFFul;
    std::string name;
    const auto it = m_names.find(id);
    if (it != m_names.end()) name = it->second;
    if (m_namesOnly == 0 && name.empty()) name = vurn::unnamedForm(static_cast<vurn::ObjectId>(id));
    return name;
}

std::string ObjectNames::getGroupName(unsigned long id) {
    return getName(vurn::groupId(static_cast<vurn::ObjectId>(id)));
}
std::string ObjectNames::getPanelName(unsigned long id) {
    return getName(vurn::panelId(static_cast<vurn::ObjectId>(id)));
}
std::string ObjectNames::getClassName(unsigned long id) {
    return getName(vurn::classId(static_cast<vurn::ObjectId>(id)));
}
std::string ObjectNames::getSubclassName(unsigned long id) {
    return getName(vurn::subclassId(static_cast<vurn::ObjectId>(id)));
}
std::string ObjectNames::getObjectName(unsigned long id) { return getName(id); }

void ObjectNames::openFile(std::string fileName) {
    vurn::RegularFile file;
    try {
        file = vurn::readRegularFile(fileName, kMaxFileBytes);
    } catch (...) {
        // Out of memory: keep no names, as for an unreadable file.
        return;
    }
    // What came before a failed read is taken, all but a line it cut.
    parseFile(file.bytes, file.whole);
}

void ObjectNames::parseFile(const std::string& text, bool whole) {
    std::size_t start = 0;
    std::string line;
    std::size_t entries = 0;
    while (start < text.size() && entries < kMaxEntryLines) {
        std::size_t end = text.find('\n', start);
        const bool lastLine = end == std::string::npos;
        // A line cut off by the size bound is not taken.
        if (lastLine && !whole) break;
        if (lastLine) end = text.size();
        line.assign(text, start, end - start);
        start = end + 1;
        // A CR belongs to the line end only when a LF follows it.
        if (!lastLine && !line.empty() && line.back() == '\r') line.pop_back();
        line = stripString(std::move(line));
        if (line.empty()) continue;
        if (checkID(line)) {
            addToList(line);
            ++entries;
        }
    }
}

std::string ObjectNames::stripString(std::string line) {
    const std::size_t comment = line.find("//");
    if (comment != std::string::npos) line.erase(comment);
    const std::size_t last = line.find_last_not_of(' ');
    line.erase(last == std::string::npos ? 0 : last + 1);
    return line;
}

bool ObjectNames::checkID(const std::string& line) {
    if (line.size() < kIdColumns || line[1] != 'x') return false;
    if (!vurn::readObjectId(std::string_view(line).substr(0, kIdColumns))) return false;
    return line.size() == kIdColumns || line[kIdColumns] == ' ';
}

void ObjectNames::addToList(const std::string& line) {
    const unsigned long id = *vurn::readObjectId(std::string_view(line).substr(0, kIdColumns));
    // An existing entry is left alone: the first line for an id wins. Files
    // usually come sorted, and the hint makes their entries cheap to add.
    const std::size_t before = m_names.size();
    const auto it = m_names.try_emplace(m_names.end(), id);
    if (m_names.size() != before && line.size() > kIdColumns + 1)
        it->second = vurn::shortenedName(line.substr(kIdColumns + 1));
}
