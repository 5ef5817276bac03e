// The console on a real terminal: a pseudo-terminal read by libvterm.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "support/pty_session.h"
#include "support/temporary_drive.h"

namespace {

// An empty mode passes no argument at all, so the driver sees an empty command tail and just
// prints, reads one line and ends.
PtySession Driver(const std::string& mode) {
  return PtySession(CONSOLE_DRIVER_PATH,
                    mode.empty() ? std::vector<std::string>{} : std::vector<std::string>{mode},
                    "/tmp");
}

}  // namespace

TEST(ConsoleOnATerminal, PrintsReadsAndEndsWithTheTerminalAsItWas) {
  PtySession session = Driver("");
  ASSERT_TRUE(session.waitForText("name? "));
  // Rows and columns count from 1: the title and the glyphs fill rows 1 and 2, and the six
  // characters of "name? " leave the cursor in column 7.
  EXPECT_EQ(session.cursorRow(), 3);
  EXPECT_EQ(session.cursorColumn(), 7);
  EXPECT_TRUE(session.cursorVisible());
  EXPECT_FALSE(SameSettings(session.settingsNow(), session.settingsAtStart()));  // raw mode
  // DEL takes the x away and c makes it "abc"; two cursor-lefts stand on the b, and after the
  // Insert key Z goes in before it: "aZbc". The literal is split after \x7f because the c would
  // otherwise be read as another hex digit of the escape.
  session.type(
      "abx\x7f"
      "c\x1b[D\x1b[D\x1b[2~Z\r");
  EXPECT_EQ(session.waitForExit(), 0);
  EXPECT_EQ(session.row(1), "Vorlane console driver");
  EXPECT_EQ(session.row(2), "glyphs: \x01\x03\xb0\xdb\xe1\x7f");
  EXPECT_EQ(session.row(3), "name? aZbc");
  EXPECT_EQ(session.row(4), "typed [aZbc]");
  EXPECT_EQ(session.cursorRow(), 5);
  EXPECT_EQ(session.cursorColumn(), 1);
  EXPECT_TRUE(session.cursorVisible());
  EXPECT_TRUE(SameSettings(session.settingsNow(), session.settingsAtStart()));
}

TEST(ConsoleOnATerminal, FailureReportWaitsForAKey) {
  PtySession session = Driver("fail");
  ASSERT_TRUE(session.waitForText("name? "));
  session.type("q\r");
  ASSERT_TRUE(session.waitForText("Hit any key to return to system"));
  EXPECT_EQ(session.row(5), "");
  // The 45 characters compared end just before the address, which the test leaves open. The module
  // name carries its padding blank, hence two spaces before "at".
  EXPECT_EQ(session.row(6).substr(0, 45), "File not found in module VORLSET  at address ");
  EXPECT_EQ(session.row(7), "");
  EXPECT_EQ(session.row(8), "Hit any key to return to system");
  // An arrow key sends three bytes, and it too must count as the key that is waited for.
  EXPECT_EQ(session.pressUntilExit("\x1b[A"), 53);
  EXPECT_EQ(session.cursorRow(), 9);
  EXPECT_TRUE(SameSettings(session.settingsNow(), session.settingsAtStart()));
}

TEST(ConsoleOnATerminal, BreakStandsBehindTheTypedText) {
  PtySession session = Driver("");
  ASSERT_TRUE(session.waitForText("name? "));
  // The cursor is left on the b, so a *Break* printed at the cursor would overwrite "bc"; row 3
  // shows that it goes behind the whole text.
  session.type("abc\x1b[D\x1b[D");
  session.type("\x03");
  ASSERT_TRUE(session.waitForText("Hit any key"));
  EXPECT_EQ(session.row(3), "name? abc*Break*");
  EXPECT_EQ(session.row(4), "Hit any key to return to system");
  // 128 + SIGINT (2), as a shell reports a program ended by Ctrl-C.
  EXPECT_EQ(session.pressUntilExit(" "), 130);
  EXPECT_TRUE(SameSettings(session.settingsNow(), session.settingsAtStart()));
}

TEST(ConsoleOnATerminal, SignalsPutTheTerminalBack) {
  // Mode "again" makes the driver read twice, so the signal arrives during the second read, after
  // one read has already been finished.
  for (int signal : {SIGTERM, SIGHUP, SIGQUIT}) {
    PtySession session = Driver("again");
    ASSERT_TRUE(session.waitForText("name? "));
    session.type("x\r");
    ASSERT_TRUE(session.waitForText("again? "));
    session.sendSignal(signal);
    // 143 for SIGTERM, 129 for SIGHUP and 131 for SIGQUIT.
    EXPECT_EQ(session.waitForExit(), 128 + signal);
    EXPECT_TRUE(SameSettings(session.settingsNow(), session.settingsAtStart())) << signal;
    EXPECT_TRUE(session.cursorVisible()) << signal;
  }
}

TEST(ConsoleOnATerminal, KeysTypedDuringACommandWaitUnseenForTheNextRead) {
  // The command runs until the test lets it end.
  TemporaryDrive tools;
  // The script stands in for the command interpreter through COMSPEC. It makes "started" to show
  // that it runs and loops until "go" exists; both names are relative, so the session has to start
  // in the drive's root.
  tools.write("wait.sh",
              "#!/bin/sh\ntouch started\nwhile [ ! -e go ]; do sleep 0.02; done\n"
              "printf 'done\\r\\n'\n");
  chmod(tools.path("wait.sh").c_str(), 0700);
  PtySession session(CONSOLE_DRIVER_PATH, {"command"}, tools.root(),
                     {"COMSPEC=" + tools.path("wait.sh")});
  // Waits at most 1000 * 10 ms, about ten seconds; the assertion after it tells a script that
  // started from a timeout.
  for (int tries = 0; tries < 1000 && !tools.exists("started"); ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(tools.exists("started"));
  session.type("qwe");
  // An echo of the keys would need a moment to reach the screen, so the search waits until output
  // has settled.
  session.waitForQuiet();
  EXPECT_EQ(session.screenText().find("qwe"), std::string::npos) << session.screenText();
  tools.write("go", "");
  ASSERT_TRUE(session.waitForText("name? "));
  EXPECT_EQ(session.row(3), "done");
  EXPECT_EQ(session.row(4), "name? qwe");
  session.type("\r");
  EXPECT_EQ(session.waitForExit(), 0);
  EXPECT_EQ(session.row(5), "typed [qwe]");
  EXPECT_TRUE(SameSettings(session.settingsNow(), session.settingsAtStart()));
}

TEST(ConsoleOnATerminal, ScreenSizeComesFromTheTerminal) {
  PtySession session(CONSOLE_DRIVER_PATH, {}, "/tmp", {}, 30, 40);
  ASSERT_TRUE(session.waitForText("name? "));
  session.type(std::string(40, 'w') + "\r");
  EXPECT_EQ(session.waitForExit(), 0);
  // The prompt takes 6 of the 40 columns, so 34 letters fit on row 3 and the other 6 wrap to row
  // 4.
  EXPECT_EQ(session.row(3), "name? " + std::string(34, 'w'));
  EXPECT_EQ(session.row(4), std::string(6, 'w'));
  // "typed [" and the 40 letters don't fit behind it on a 40-column screen.
  EXPECT_EQ(session.row(5), "typed [");
  EXPECT_EQ(session.row(6), std::string(40, 'w'));
}
