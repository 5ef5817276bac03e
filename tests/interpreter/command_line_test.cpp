/*
 * Feeds command lines to ParseCommandLine as plain text, with no drive behind them, and compares
 * the ParsedLine that comes back: its kind, the names with their transfer modes, the verify flag,
 * the output redirection or the refusal. Most cases sit in tables whose loops stream the line on
 * failure, so a broken row can be told from its neighbours. The last test covers the wording of
 * messages and which failures let the count line follow.
 */
#include "interpreter/command_line.h"

#include <gtest/gtest.h>

using namespace interpreter;
using Kind = ParsedLine::Kind;
using Target = OutputRedirection::Target;
using Mode = TransferMode;

TEST(CommandLine, CopyLines) {
  struct Case {
    std::string line;
    std::vector<CopyName> names;
    bool verify;
    Target output;
  };
  // A switch behind a name marks that name: in the first row /a falls on config.00x and leaves
  // config.sys in the default mode. Ahead of the names it goes to the first one, so "/a src;dst"
  // makes src Ascii and dst default. Equals sign, comma, semicolon, tab and plus part names as a
  // space does.
  for (const Case& c : {
           Case{"copy c:\\config.sys c:\\config.00x /a /v >nul:",
                {{"c:\\config.sys"}, {"c:\\config.00x", Mode::Ascii}},
                true,
                Target::NullDevice},
           Case{"copy = C:\\CFG\\winini.001 C:\\WINDOWS\\win.ini /a /v",
                {{"C:\\CFG\\winini.001"}, {"C:\\WINDOWS\\win.ini", Mode::Ascii}},
                true,
                Target::Inherited},
           Case{"COPY name/a other/b",
                {{"name", Mode::Ascii}, {"other", Mode::Binary}},
                false,
                Target::Inherited},
           Case{"copy/v a,b", {{"a"}, {"b"}}, true, Target::Inherited},
           Case{"copy /a src;dst", {{"src", Mode::Ascii}, {"dst"}}, false, Target::Inherited},
           Case{"copy a\tb >NUL", {{"a"}, {"b"}}, false, Target::NullDevice},
           Case{"copy a b >Nul:", {{"a"}, {"b"}}, false, Target::NullDevice},
           Case{"copy >nul: a b", {{"a"}, {"b"}}, false, Target::NullDevice},
           Case{"copy a+b c", {{"a"}, {"b"}, {"c"}}, false, Target::Inherited},
       }) {
    ParsedLine parsed = ParseCommandLine(c.line);
    EXPECT_EQ(parsed.kind, Kind::Copy) << c.line;
    EXPECT_EQ(parsed.names, c.names) << c.line;
    EXPECT_EQ(parsed.verify, c.verify) << c.line;
    EXPECT_EQ(parsed.output.target, c.output) << c.line;
  }
}

TEST(CommandLine, RedirectionToAFile) {
  ParsedLine parsed = ParseCommandLine("copy a b >out.txt");
  EXPECT_EQ(parsed.output, (OutputRedirection{Target::File, "out.txt"}));
  EXPECT_EQ(parsed.names.size(), 2u);
  // Of two redirections the last counts; neither is taken for a name.
  struct Case {
    std::string line;
    OutputRedirection output;
  };
  // The output is compared whole, path included: in the middle row a leftover "one.txt" beside
  // NullDevice would fail.
  for (const Case& c : {
           Case{"copy a b >one.txt >two.txt", {Target::File, "two.txt"}},
           Case{"copy a >one.txt b >nul", {Target::NullDevice, {}}},
           Case{"copy >nul a b >two.txt", {Target::File, "two.txt"}},
       }) {
    ParsedLine twice = ParseCommandLine(c.line);
    EXPECT_EQ(twice.output, c.output) << c.line;
    EXPECT_EQ(twice.names.size(), 2u) << c.line;
  }
}

TEST(CommandLine, RefusedLines) {
  struct Case {
    std::string line;
    Message message;
  };
  // "/av" counts as one unknown switch, not as /a and /v run together.
  for (const Case& c : {
           Case{"del c:\\config.sys", Message::BadCommand},
           Case{"copyx a b", Message::BadCommand},
           Case{"/a copy", Message::BadCommand},
           Case{"copy a b < c", Message::PipesNotSupported},
           Case{"copy a b | more", Message::PipesNotSupported},
           Case{"copy a b >> log", Message::AppendNotSupported},
           Case{"copy a b /x", Message::InvalidSwitch},
           Case{"copy a b /av", Message::InvalidSwitch},
           Case{"copy a b >", Message::RequiredParameterMissing},
       }) {
    ParsedLine parsed = ParseCommandLine(c.line);
    EXPECT_EQ(parsed.kind, Kind::Refused) << c.line;
    EXPECT_EQ(parsed.refusal, c.message) << c.line;
  }
  // Separators alone make an empty line, not a bad command.
  EXPECT_EQ(ParseCommandLine("  ; ").kind, Kind::Empty);
}

TEST(Messages, CountLineAndDetails) {
  EXPECT_EQ(MessageText(Message::FilesCopied, {}, 1), "        1 file(s) copied");
  EXPECT_EQ(MessageText(Message::FileNotFound, "BOOTCFG.011"), "File not found - BOOTCFG.011");
  // Matches the copy tests, where a refused file still prints "0 file(s) copied" and a missing
  // path or drive prints nothing.
  EXPECT_TRUE(CountLineFollows(Message::AccessDenied));
  EXPECT_FALSE(CountLineFollows(Message::PathNotFound));
  EXPECT_FALSE(CountLineFollows(Message::InvalidDrive));
}
