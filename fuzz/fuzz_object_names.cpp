// Input: the whole content of a names file.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "names/NameText.h"
#include "names/ObjectId.h"
#include "names/ObjectNames.h"

namespace {

namespace fs = std::filesystem;

// One directory per process, removed at exit.
struct FuzzDir {
    std::string path;
    FuzzDir() {
        // mkdtemp replaces the X's inside this buffer, so path may be copied only after the call
        // succeeds.
        std::string pattern = (fs::temp_directory_path() / "vurn_fuzz_names_XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        path = pattern;
    }
    ~FuzzDir() {
        // With an error code, a failed removal is ignored instead of thrown out of a destructor.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Identifiers of every line that starts like an entry, so that every stored
// name is looked up.
std::vector<unsigned long> candidateIds(const std::string& text) {
    std::vector<unsigned long> ids;
    std::size_t start = 0;
    while (start < text.size()) {
        // The last line may lack a newline; find then gives npos, and min turns it into the end of
        // the text.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        // Ten characters are "0x" and eight digits, so "0x12345678 abc" gives 0x12345678. Eight
        // hex digits always fit, and stoul cannot throw.
        if (end - start >= 10 && text[start] == '0' && text[start + 1] == 'x') {
            bool hex = true;
            for (std::size_t i = start + 2; i < start + 10; ++i) hex = hex && isHex(text[i]);
            if (hex) ids.push_back(std::stoul(text.substr(start + 2, 8), nullptr, 16));
        }
        start = end + 1;
    }
    return ids;
}

// The two objects read the same file. namesOnly answers an empty string for an id without a name,
// where names must answer the unnamed form.
void checkName(ObjectNames& names, ObjectNames& namesOnly, unsigned long id) {
    const std::string plain = namesOnly.getName(id);
    const std::string shown = names.getName(id);
    CHECK(shown == (plain.empty() ? vurn::unnamedForm(static_cast<vurn::ObjectId>(id)) : plain));
    CHECK(names.getObjectName(id) == shown);
    // What trimming guarantees about any stored name.
    CHECK(plain.find("//") == std::string::npos);
    CHECK(plain.empty() || plain.back() != ' ');
    CHECK(plain.find('\n') == std::string::npos);

    const std::string utf8 = vurn::nameToUtf8(plain);
    CHECK(vurn::nameToUtf8(utf8) == utf8);  // the output is valid UTF-8
    CHECK(utf8.size() >= plain.size());

    // The results are dropped: these calls only have to return for whatever the file holds.
    names.getGroupName(id);
    names.getPanelName(id);
    names.getClassName(id);
    names.getSubclassName(id);
    namesOnly.getGroupName(id);
    namesOnly.getClassName(id);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Static, so that all inputs of a process share one directory and each overwrites the file of
    // the one before.
    static FuzzDir dir;
    const std::string text(reinterpret_cast<const char*>(data), size);
    {
        // The enclosing block closes the stream, so the bytes are written out before the
        // constructors below get the directory.
        std::ofstream out(dir.path + "/fuzz_ObjectNames.txt", std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    ObjectNames names(dir.path, "fuzz", 0);
    ObjectNames namesOnly(dir.path, "fuzz", 1);

    // Fixed ids keep the checks running when the text has no entry at all.
    for (unsigned long id : {0x0ul, 0xFFFFFFFFul, 0x12345678ul, 0x0000A500ul, 0x12305300ul})
        checkName(names, namesOnly, id);
    for (unsigned long id : candidateIds(text)) checkName(names, namesOnly, id);

    // The raw text also brings newlines and zero bytes, which the looked-up names may not contain.
    const std::string utf8 = vurn::nameToUtf8(text);
    CHECK(vurn::nameToUtf8(utf8) == utf8);
    return 0;
}
