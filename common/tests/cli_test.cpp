/*
 * Tests the command-line parser on a group without help_when_empty, the colour settings read from
 * environment variables, and the Jaro scores and name suggestions behind tips. Each test builds
 * its definition or inputs inline and compares whole texts or fields, using the helpers from
 * cli_test_support.h.
 */
#include "common/cli.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/similarity.h"
#include "common/tests/cli_test_support.h"

namespace lumora::cli {
namespace {

using namespace lumora::cli::test_support;

TEST(CommandLineParser, GroupWithoutHelpWhenEmptyReportsTheMissingSubcommand) {
  // Without help_when_empty, the bare group name is an error. Its message lists the group's
  // subcommands with help added after them.
  const Command tool{.name = "tool", .subcommands = {Command{.name = "run"}}};
  EXPECT_EQ(exit_of(parse(tool, {"tool"})).text,
            error_text("'tool' requires a subcommand but one was not provided\n"
                       "  [subcommands: run, help]",
                       "tool <COMMAND>"));
  EXPECT_EQ(leaf_of(matches_of(parse(tool, {"tool", "run"}))).first, "run");
}

TEST(CommandLineParser, ColourSettingsFromTheEnvironment) {
  // Test output is not a terminal, so only CLICOLOR_FORCE can turn colours on.
  struct Case {
    const char* no_color;
    const char* clicolor_force;
    const char* clicolor;
    bool colour;
  };
  // An empty NO_COLOR counts as unset, while any other value turns colours off even when forced.
  // CLICOLOR_FORCE=0 does not force them. CLICOLOR=1 alone cannot turn them on without a terminal,
  // and CLICOLOR=0 does not cancel a force.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, false}, {nullptr, "1", nullptr, true},
      {nullptr, "0", nullptr, false},     {"1", "1", nullptr, false},
      {"", "1", nullptr, true},           {nullptr, "1", "0", true},
      {nullptr, nullptr, "1", false},
  };
  const auto set = [](const char* name, const char* value) {
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  };
  for (const auto& c : cases) {
    set("NO_COLOR", c.no_color);
    set("CLICOLOR_FORCE", c.clicolor_force);
    set("CLICOLOR", c.clicolor);
    const Colours colours = colours_from_environment();
    EXPECT_EQ(colours.out, c.colour);
    EXPECT_EQ(colours.err, c.colour);
  }
  // Unset afterwards so later tests in the same process see none of the colour variables.
  unsetenv("NO_COLOR");
  unsetenv("CLICOLOR_FORCE");
  unsetenv("CLICOLOR");
}

// Tips name every name whose Jaro similarity to the typed word exceeds 0.7, least similar first.
TEST(Similarity, JaroScoresAndTheNamesAboveTheThresholdLeastSimilarFirst) {
  EXPECT_DOUBLE_EQ(jaro_similarity("", ""), 1.0);
  EXPECT_DOUBLE_EQ(jaro_similarity("a", ""), 0.0);
  EXPECT_DOUBLE_EQ(jaro_similarity("martha", "marhta"), 17.0 / 18.0);
  // Lengths 5 and 8 give a match window of 8 / 2 - 1 = 3 positions either side.
  EXPECT_NEAR(jaro_similarity("dixon", "dicksonx"), 0.7667, 1e-4);
  EXPECT_DOUBLE_EQ(jaro_similarity("端口", "端口"), 1.0);
  const std::vector<std::string> names = {"test", "temp", "possible", "values"};
  EXPECT_EQ(similar_names("tst", names), std::vector<std::string>{"test"});
  // "te" scores over 0.7 against test and temp only, and test comes first because it scores lower
  // (two unmatched letters against four for temp, both of which are shorter than 'possible').
  EXPECT_EQ(similar_names("te", names), (std::vector<std::string>{"test", "temp"}));
  EXPECT_EQ(similar_names("hahaahahah", names), std::vector<std::string>{});
  // alignmentStart scores lower than alignmentScore, so it comes first and the closest name is
  // last.
  EXPECT_EQ(similar_names("alignmentScorr", {"test", "alignmentStart", "alignmentScore"}),
            (std::vector<std::string>{"alignmentStart", "alignmentScore"}));
}
}  // namespace
}  // namespace lumora::cli
