// Undo file names: the backup's own ending, and one undo part however often
// a restore is undone.
#include <gtest/gtest.h>

#include "cli/UndoFile.h"

namespace vurn::cli {
namespace {

TEST(UndoFileName, KeepsTheEndingAndNeverStacks) {
    const struct {
        const char* restored;
        int number;
        const char* name;
    } cases[] = {
        {"panels.cal", 1, "panels.undo-20261217-043000.cal"},
        {"panels.cal", 3, "panels.undo-20261217-043000-3.cal"},
        {"panels.undo-20261101-120000.cal", 1, "panels.undo-20261217-043000.cal"},
        {"panels.undo-20261101-120000-2.cal", 2, "panels.undo-20261217-043000-2.cal"},
        // An undo file named as earlier releases named them.
        {"panels.cal.undo-20261101-120000", 1, "panels.undo-20261217-043000.cal"},
        {"my.panels.txt", 1, "my.panels.undo-20261217-043000.cal"},
        {"panels", 1, "panels.undo-20261217-043000.cal"},
        {".cal", 1, ".cal.undo-20261217-043000.cal"},
        // Only a whole undo part is taken away.
        {"a.undo-2026.cal", 1, "a.undo-2026.undo-20261217-043000.cal"},
        {"", 1, "vurn-cal.undo-20261217-043000.cal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.restored);
        EXPECT_EQ(undoFileName(c.restored, "20261217-043000", c.number), c.name);
    }
}

}  // namespace
}  // namespace vurn::cli
