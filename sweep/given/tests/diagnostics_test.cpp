/*
 * Checks the shared text helpers: how command lines are quoted for a shell, how digits, numbers
 * and durations are read and printed, and how key=value fields are split.
 */
#include "given/diagnostics.h"
#include "given/fields.h"
#include "given/numbers.h"
#include "given/units.h"

#include <gtest/gtest.h>

namespace {

TEST(Log, CommandLinesAreQuotedAsAShellReadsThemBack) {
  EXPECT_EQ(sweep::quoted({"srun", "--nodelist=n1,n2", "/opt/x"}),
            "srun --nodelist=n1,n2 /opt/x");
  // An embedded quote closes the quoting, is escaped, and reopens it. An empty argument becomes
  // '', and $(...) stays literal inside single quotes.
  EXPECT_EQ(sweep::quoted({"a b", "it's", "", "$(id)"}),
            "'a b' 'it'\\''s' '' '$(id)'");
  // The escape byte is replaced, so a terminal reading the log never receives it.
  EXPECT_EQ(sweep::quoted({"esc\x1b[2J"}), "'esc\xEF\xBF\xBD[2J'");
  EXPECT_EQ(sweep::prefixed("warning: x"), "exchange-sweep: warning: x");
}

// Digits, printed numbers, durations and figures, each as one helper
// reads or writes them for every room.
TEST(Numbers, ReadAndWrittenOneWay) {
  for (const char *digits : {"0", "42", "0123456789"}) {
    EXPECT_TRUE(sweep::all_digits(digits)) << digits;
  }
  // The last entry is a digit outside ASCII, which is refused.
  for (const char *not_digits : {"", "-1", "4 2", "1e3", "٣"}) {
    EXPECT_FALSE(sweep::all_digits(not_digits)) << not_digits;
  }
  EXPECT_EQ(sweep::printed_number("2.5e3", 0, 1e4), 2500);
  for (const char *bad : {"", "inf", "nan", "1e5", "-1", "2x"}) {
    EXPECT_FALSE(sweep::printed_number(bad, 0, 1e4)) << bad;
  }
  // A 41-digit number is refused even though it lies within the bound, so length is capped on its
  // own.
  EXPECT_FALSE(sweep::printed_number(std::string(41, '1'), 0, 1e300));
  EXPECT_EQ(sweep::seconds_text(0.25), "0.25");
  EXPECT_EQ(sweep::seconds_text(1.23456, 3), "1.235");
  // Whole seconds round up: 2.01 gives "3".
  EXPECT_EQ(sweep::whole_seconds(2.01), "3");
  EXPECT_EQ(sweep::whole_seconds(30), "30");
  EXPECT_EQ(sweep::latency_text(6.14e-6), "6.1 us");
  EXPECT_EQ(sweep::bandwidth_text(2.3e9), "2300.0 MB/s");
  EXPECT_EQ(sweep::share_text(0.504), "0.50");
  EXPECT_EQ(sweep::share_text(0.00123), "0.0012");
  EXPECT_EQ(sweep::utc_text(std::chrono::system_clock::from_time_t(0)),
            "1970-01-01T00:00:00Z");
}

TEST(Fields, EachKeyOnceAndNothingElse) {
  const auto fields = sweep::fields_of("a=1 b= c=x=y");
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->size(), 3U);
  EXPECT_EQ(sweep::field(*fields, "b"), std::string_view(""));
  EXPECT_EQ(sweep::field(*fields, "c"), std::string_view("x=y"));
  EXPECT_FALSE(sweep::field(*fields, "d"));
  // A repeated key, a key without '=', a double blank and a leading blank are each refused.
  for (const char *bad : {"a=1 a=2", "a=1 b", "a=1  b=2", " a=1"}) {
    EXPECT_FALSE(sweep::fields_of(bad)) << bad;
  }
}

} // namespace
