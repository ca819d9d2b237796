// SPDX-License-Identifier: MIT
// The main window's shared handlers with a fake window (fakewindow.h) whose thread is the
// test's: what each command, system command and key of the hop table does, idle and busy. The
// runs trace through the scripted echo service (run_testing.h); the shells' own tests hold that
// their toolkit's commands, keys and clipboard reach these handlers.
#include "app/run/mainwindow.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/run/fakewindow.h"
#include "app/run/run_testing.h"

namespace {

// The platform's help command, which the window leaves to the dialog.
constexpr int kHelpCommand = 0xE146;

class HopMainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_gate.Open();
        ScriptPath(3);
    }
};

// The window's commands: Start (the button and the Enter key) starts a run, and changes nothing
// during one; the OK command is refused during a run, and otherwise, as the cancel command
// always, is left to the dialog's default, which ends the window, with the window's closing
// begun; any other command is the dialog's.
TEST_F(HopMainWindowTest, CommandsIdleAndBusy) {
    const struct {
        const char* name;
        int id;
        bool busy;
        BOOL handled;  // Handled here, not by the dialog's default.
        bool closing;
        bool starts;
    } cases[] = {
        {"Start button, idle", IDC_START, false, TRUE, false, true},
        {"Enter key, idle", ID_START_KEY, false, TRUE, false, true},
        {"Start button, busy", IDC_START, true, TRUE, false, false},
        {"Enter key, busy", ID_START_KEY, true, TRUE, false, false},
        {"OK, idle", IDOK, false, FALSE, true, false},
        {"OK, busy", IDOK, true, TRUE, false, false},
        {"cancel, idle", IDCANCEL, false, FALSE, true, false},
        {"cancel, busy", IDCANCEL, true, FALSE, true, false},
        {"help, idle", kHelpCommand, false, FALSE, false, false},
        {"the hop table's id, busy", IDC_HOPLIST, true, FALSE, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CFakeWindow window;
        // Busy as a run makes the window, without a run that would have to end.
        window.SetBusy(c.busy);
        window.m_changes.clear();
        EXPECT_EQ(window.HandleCommand(c.id), c.handled);
        EXPECT_EQ(window.GetWindowLink()->IsOpen(), !c.closing);
        EXPECT_EQ(window.GetCurrentRun() != nullptr, c.starts);
        if (c.starts) {
            EXPECT_TRUE(window.IsBusy());
            EXPECT_TRUE(window.PumpUntilRunEnded());
            EXPECT_EQ(window.m_table.GetItemCount(), 3);
        } else {
            EXPECT_TRUE(window.m_changes.empty());
        }
    }
}

// System commands: the version item opens the version box, whatever the low four bits say and
// whether a run is busy or not; the Close item is left to the platform while it is enabled and
// refused while it is greyed, as it is during a run; every other command is the platform's.
TEST_F(HopMainWindowTest, SystemCommandsIdleAndBusy) {
    const struct {
        const char* name;
        UINT command;
        bool busy;
        BOOL handled;  // Handled here, not by the platform's default.
        int boxes;
    } cases[] = {
        {"version, idle", IDM_VERSION, false, TRUE, 1},
        {"version with low bits, busy", IDM_VERSION | 0x000F, true, TRUE, 1},
        {"Close, idle", static_cast<UINT>(SC_CLOSE), false, FALSE, 0},
        {"Close, busy", static_cast<UINT>(SC_CLOSE), true, TRUE, 0},
        {"Close with low bits, busy", static_cast<UINT>(SC_CLOSE) | 0x0002, true, TRUE, 0},
        {"Restore, idle", 0xF120, false, FALSE, 0},
        {"Restore, busy", 0xF120, true, FALSE, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CFakeWindow window;
        window.SetBusy(c.busy);
        EXPECT_EQ(window.OnSystemCommand(c.command), c.handled);
        EXPECT_EQ(window.m_nVersionBoxes, c.boxes);
        EXPECT_TRUE(window.GetWindowLink()->IsOpen());
        EXPECT_EQ(window.GetCurrentRun(), nullptr);
    }
}

// Ctrl+C and Ctrl+Insert in the hop table copy its rows, with Ctrl alone held; any other key or
// modifier leaves the clipboard alone. The copy is the selected rows, or every row when none is
// selected, in the table's order, below the newest run's line (its host, address and start) and
// the column titles, with the shell's line ends; the copied text's own tests hold its form.
TEST_F(HopMainWindowTest, CopyKeysPutTheRowsOnTheClipboard) {
    CFakeWindow window;
    window.OnStart();
    ASSERT_TRUE(window.PumpUntilRunEnded());
    ASSERT_EQ(window.m_table.GetItemCount(), 3);

    const struct {
        const char* name;
        UINT key;
        BYTE modifiers;
        bool copies;
    } keys[] = {
        {"Ctrl+C", 'C', FCONTROL, true},
        {"Ctrl+Insert", VK_INSERT, FCONTROL, true},
        {"C", 'C', 0, false},
        {"Insert", VK_INSERT, 0, false},
        {"Shift+Ctrl+C", 'C', FSHIFT | FCONTROL, false},
        {"Ctrl+Alt+C", 'C', FCONTROL | FALT, false},
        {"Shift+Insert", VK_INSERT, FSHIFT, false},
        {"Ctrl+V", 'V', FCONTROL, false},
        {"Ctrl+Enter", VK_RETURN, FCONTROL, false},
    };
    for (const auto& k : keys) {
        window.m_clipboard = "before";
        EXPECT_EQ(window.OnHopTableKey(k.key, k.modifiers), k.copies ? TRUE : FALSE) << k.name;
        EXPECT_EQ(window.m_clipboard != "before", k.copies) << k.name;
    }

    // The lines that the copy must hold, each ended as the fake window's clipboard ends them.
    const auto line = [](const std::vector<std::string>& fields) {
        std::string text;
        for (size_t i = 0; i < fields.size(); ++i) {
            text += (i == 0 ? "" : "\t") + fields[i];
        }
        return text + "\r\n";
    };
    std::vector<std::string> titles;
    for (const HOPCOLUMN& column : kHopColumns) {
        titles.push_back(column.pszTitle);
    }
    const std::string runLine = "127.0.0.2\t127.0.0.2\t";
    const auto check = [&](const std::vector<int>& rows) {
        window.m_clipboard.clear();
        ASSERT_TRUE(window.CopyRows());
        const std::string& copied = window.m_clipboard;
        ASSERT_EQ(copied.compare(0, runLine.size(), runLine), 0) << copied;
        std::string expected = line(titles);
        for (int row : rows) {
            expected += line(window.m_table.RowCells(row));
        }
        const size_t end = copied.find("\r\n");
        ASSERT_NE(end, std::string::npos) << copied;
        EXPECT_EQ(copied.substr(end + 2), expected);
    };
    check({0, 1, 2});
    int image = 0;
    LPARAM data = 0;
    UINT state = 0;
    ASSERT_TRUE(window.m_table.GetItemAttributes(1, LVIS_SELECTED, &image, &data, &state));
    ASSERT_TRUE(window.m_table.SetItemAttributes(1, LVIS_SELECTED, image, data, LVIS_SELECTED));
    check({1});
}

}  // namespace
