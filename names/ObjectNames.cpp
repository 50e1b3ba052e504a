#include "names/ObjectNames.h"

#include <utility>

#include "names/ObjectId.h"

namespace {

const char kSuffix[] = "_ObjectNames.txt";

// The stem arrives from the server: it may only name a file in the directory
// it is joined to, never reach into another one.
bool isPlainFileName(const std::string& stem) {
    return stem.find_first_of("/\\") == std::string::npos && stem != "." && stem != "..";
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

unsigned long hexValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned long>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<unsigned long>(c - 'A' + 10);
    return static_cast<unsigned long>(c - 'a' + 10);
}

}  // namespace

ObjectNames::ObjectNames(std::string directory, std::string stem, int namesOnly)
    : m_namesOnly(namesOnly) {
    if (!isPlainFileName(stem)) {
        m_file.setstate(std::ios::failbit);
        return;
    }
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
    if (m_file.is_open()) m_file.close();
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
    // The operating system would stop at a NUL and open some other file.
    if (fileName.find('\0') != std::string::npos) {
        m_file.setstate(std::ios::failbit);
        return;
    }
    m_file.open(fileName, std::ios::in);
    if (!m_file.is_open()) return;  // open() has already set failbit
    try {
        parseFile();
    } catch (...) {
        // Out of memory on a huge file: keep what was read, like a short file.
    }
    m_file.close();
}

void ObjectNames::parseFile() {
    std::string line;
    while (std::getline(m_file, line)) {
        // eof here means the line ended at the end of the file, not at a LF;
        // a CR belongs to the line end only when a LF follows it.
        if (!m_file.eof() && !line.empty() && line.back() == '\r') line.pop_back();
        line = stripString(std::move(line));
        if (line.empty()) continue;
        if (checkID(line)) addToList(line);
    }
}

std::string ObjectNames::stripString(std::string line) {
    const std::size_t comment = line.find("//");
    if (comment != std::string::npos) line.erase(comment);
    const std::size_t last = line.find_last_not_of(' ');
    line.erase(last == std::string::npos ? 0 : last + 1);
    return line;
}

bool ObjectNames::checkID(std::string line) {
    if (line.size() < 10) return false;
    if (line[0] != '0' || line[1] != 'x') return false;
    for (std::size_t i = 2; i < 10; ++i)
        if (!isHexDigit(line[i])) return false;
    return line.size() == 10 || line[10] == ' ';
}

void ObjectNames::addToList(std::string line) {
    unsigned long id = 0;
    for (std::size_t i = 2; i < 10; ++i) id = (id << 4) | hexValue(line[i]);
    std::string name = line.size() > 11 ? line.substr(11) : std::string();
    // emplace leaves an existing entry alone: the first line for an id wins.
    m_names.emplace(id, std::move(name));
}
