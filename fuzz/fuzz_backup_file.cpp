// Input: the whole content of a backup file.
#include <cstdint>
#include <set>
#include <string>

#include "cli/BackupFile.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const vurn::cli::ParsedBackup parsed = vurn::cli::parseBackup(text);

    // Lines in file order, each identifier once, and no line both taken and refused.
    std::set<vurn::ObjectId> ids;
    std::set<int> lines;
    int last = 0;
    for (const vurn::cli::BackupEntry& e : parsed.entries) {
        CHECK(e.line > last);
        last = e.line;
        CHECK(ids.insert(e.id).second);
        lines.insert(e.line);
    }
    last = 0;
    for (const vurn::cli::BackupError& e : parsed.errors) {
        CHECK(e.line > last);
        last = e.line;
        CHECK(!e.text.empty());
        CHECK(lines.count(e.line) == 0);
    }
    // Reading stops after the errors shown, at a line beyond them.
    CHECK(parsed.errors.size() <= vurn::cli::kMaxErrorsShown);
    CHECK(parsed.stoppedAt == 0 || parsed.stoppedAt > last);

    // What was taken, written again, reads back the same and without errors.
    std::vector<vurn::cli::BackupEntry> named = parsed.entries;
    for (vurn::cli::BackupEntry& e : named) e.name = text.substr(0, 40);
    const vurn::cli::ParsedBackup again = vurn::cli::parseBackup(vurn::cli::formatBackup("fuzz", named));
    CHECK(again.errors.empty());
    CHECK(again.entries.size() == parsed.entries.size());
    for (std::size_t i = 0; i < again.entries.size(); ++i) {
        CHECK(again.entries[i].id == parsed.entries[i].id);
        CHECK(again.entries[i].values == parsed.entries[i].values);
    }
    return 0;
}
