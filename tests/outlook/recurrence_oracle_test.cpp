// Recurring meetings as their calendar has them: each series of the table is
// read by the iCalendar store and asked NextOccurrence for every scan day of
// a span, and the answers are held against python-dateutil's expansion of the
// same text (tests/outlook/recurrence_oracle.py, run at test time), read in
// the zone of Berlin. A moved occurrence is an appointment of its own, so for
// each day the earliest of the series' answer and the overrides that fall in
// the day's window is what the calendar pass would meet.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fakes.h"
#include "outlook/pattern_values.h"
#include "outlook/recurrence.h"
#include "outlook/store_ical.h"

namespace rn {
namespace {

namespace fs = std::filesystem;

// The interpreter that std::system starts to run the oracle script; the test fails with the
// script's error output when python3 or python-dateutil is not there.
constexpr const char* kPython = "/usr/bin/python3";
// Set as TZ before the store parses anything, and passed to the oracle as its first argument, so
// both sides turn zoned and UTC times into the same local clock.
constexpr const char* kLocalZone = "Europe/Berlin";
// The oracle script lies beside this test: the test data folder's parent, then outlook.
const fs::path kOracle =
    fs::path(RAVENOTE_TEST_DATA).parent_path() / "outlook" / "recurrence_oracle.py";

// One recurring series and the span of scan days it is asked about; the oracle gives one word for
// each of the `days` days starting at `firstDay`, so the two must agree in count.
struct TOracleCase {
  const char* name;
  std::string master;    // the series' own lines (DTSTART, RRULE, RDATE, EXDATE)
  std::string others;    // further VEVENTs of the file: its overrides
  // Read by Day with widths 4, 2 and 2, so it must be exactly eight digits.
  const char* firstDay;  // YYYYMMDD
  int days;
};

// Builds a further VEVENT with the master's UID "series"; the caller supplies the RECURRENCE-ID
// and the new DTSTART, and STATUS:CANCELLED where the occurrence is dropped. The store reads such
// a block as an appointment that does not recur, and the scan then treats it by the look-ahead
// window.
std::string Override(const std::string& lines) {
  return "BEGIN:VEVENT\nUID:series\nDTSTAMP:20260101T000000Z\nSUMMARY:Moved\n" + lines +
         "END:VEVENT\n";
}

// Grouped by frequency; rules finer than a day get short spans of a few days, since the oracle
// expands each of them in full for every scan day.
std::vector<TOracleCase> Cases() {
  // A prefix only: each use appends the local wall time that New York's zone turns into a moment.
  const std::string ny = "DTSTART;TZID=America/New_York:";
  return {
      // Daily.
      {"daily", "DTSTART:20260301T090000\nRRULE:FREQ=DAILY\n", "", "20260225", 20},
      {"daily every 3 days", "DTSTART:20260301T090000\nRRULE:FREQ=DAILY;INTERVAL=3\n", "",
       "20260228", 30},
      {"daily, 10 times", "DTSTART:20260301T090000\nRRULE:FREQ=DAILY;COUNT=10\n", "", "20260301",
       20},
      {"daily until a time before the last day's meeting",
       "DTSTART:20260301T090000\nRRULE:FREQ=DAILY;UNTIL=20260315T085959\n", "", "20260310", 10},
      {"daily until the last day's meeting itself",
       "DTSTART:20260301T090000\nRRULE:FREQ=DAILY;UNTIL=20260315T090000\n", "", "20260310", 10},
      {"all-day, daily until a date",
       "DTSTART;VALUE=DATE:20260301\nRRULE:FREQ=DAILY;UNTIL=20260315\n", "", "20260310", 10},
      {"weekdays by a daily rule",
       "DTSTART:20260302T083000\nRRULE:FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR\n", "", "20260301", 21},
      {"daily in New York through both changes of the clocks",
       ny + "20260301T100000\nRRULE:FREQ=DAILY\n", "", "20260301", 40},
      {"every 7 days since 2015, in New York",
       ny + "20150105T073000\nRRULE:FREQ=DAILY;INTERVAL=7\n", "", "20260301", 30},
      {"daily, 400 times from June 2025", "DTSTART:20250601T180000\nRRULE:FREQ=DAILY;COUNT=400\n",
       "", "20260620", 30},

      // Weekly.
      {"Monday, Wednesday and Friday",
       "DTSTART:20260302T090000\nRRULE:FREQ=WEEKLY;BYDAY=MO,WE,FR\n", "", "20260301", 21},
      {"every 2 weeks on Monday and Sunday, weeks from Monday",
       "DTSTART:20260302T090000\nRRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,SU;WKST=MO\n", "",
       "20260301", 42},
      {"every 2 weeks on Monday and Sunday, weeks from Sunday",
       "DTSTART:20260302T090000\nRRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,SU;WKST=SU\n", "",
       "20260301", 42},
      {"every 3 weeks on Tuesday and Thursday, 8 times",
       "DTSTART:20260303T140000\nRRULE:FREQ=WEEKLY;INTERVAL=3;COUNT=8;BYDAY=TU,TH\n", "",
       "20260301", 70},
      {"weekly in Berlin until a UTC midnight",
       "DTSTART;TZID=Europe/Berlin:20260302T090000\nRRULE:FREQ=WEEKLY;UNTIL=20260330T000000Z\n", "",
       "20260301", 40},
      {"weekly in New York until exactly its last meeting",
       ny + "20260302T100000\nRRULE:FREQ=WEEKLY;UNTIL=20260316T140000Z\n", "", "20260301", 25},
      {"weekly in New York until a second before its last meeting",
       ny + "20260302T100000\nRRULE:FREQ=WEEKLY;UNTIL=20260316T135959Z\n", "", "20260301", 25},
      {"Monday 10:00 in New York, the whole year through",
       ny + "20260105T100000\nRRULE:FREQ=WEEKLY;BYDAY=MO\n", "", "20260101", 365},
      {"Monday 8:00 in Tokyo: Monday 0:00 or 1:00 here",
       "DTSTART;TZID=Asia/Tokyo:20260105T080000\nRRULE:FREQ=WEEKLY\n", "", "20260301", 40},
      {"Monday 6:30 in Tokyo: Sunday evening here",
       "DTSTART;TZID=Asia/Tokyo:20260105T063000\nRRULE:FREQ=WEEKLY\n", "", "20260301", 40},
      {"weekly in Sydney, whose clocks change the other way",
       "DTSTART;TZID=Australia/Sydney:20260302T090000\nRRULE:FREQ=WEEKLY;BYDAY=MO,TH\n", "",
       "20260320", 30},
      {"weekly in UTC", "DTSTART:20260105T080000Z\nRRULE:FREQ=WEEKLY;BYDAY=MO\n", "", "20260315",
       30},
      {"every 2 weeks since 2019 in New York, weeks from Sunday",
       ny + "20190106T190000\nRRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=SU,WE;WKST=SU\n", "", "20260301",
       40},
      {"weekly, two occurrences removed",
       ny + "20260303T100000\nRRULE:FREQ=WEEKLY\nEXDATE;TZID=America/New_York:20260310T100000,"
            "20260324T100000\n",
       "", "20260301", 40},
      {"weekly, one removed in UTC",
       ny + "20260303T100000\nRRULE:FREQ=WEEKLY\nEXDATE:20260317T140000Z\n", "", "20260301", 30},
      {"weekly, its first occurrence removed",
       "DTSTART:20260303T100000\nRRULE:FREQ=WEEKLY\nEXDATE:20260303T100000\n", "", "20260301", 14},
      {"weekly with an extra Thursday",
       "DTSTART:20260303T100000\nRRULE:FREQ=WEEKLY\nRDATE:20260312T153000\n", "", "20260301", 21},
      {"weekly with an occurrence moved and one cancelled",
       ny + "20260303T100000\nRRULE:FREQ=WEEKLY\n",
       Override("RECURRENCE-ID;TZID=America/New_York:20260310T100000\n" + ny +
                "20260311T140000\n") +
           Override("RECURRENCE-ID;TZID=America/New_York:20260317T100000\n" + ny +
                    "20260317T100000\nSTATUS:CANCELLED\n"),
       "20260301", 30},
      {"weekly, an occurrence moved into the week before",
       "DTSTART:20260305T100000\nRRULE:FREQ=WEEKLY;BYDAY=TH\n",
       Override("RECURRENCE-ID:20260319T100000\nDTSTART:20260316T083000\n"), "20260301", 30},
      {"all-day on weekends", "DTSTART;VALUE=DATE:20260307\nRRULE:FREQ=WEEKLY;BYDAY=SA,SU\n", "",
       "20260301", 21},
      {"all-day daily with a day removed",
       "DTSTART;VALUE=DATE:20260301\nRRULE:FREQ=DAILY;COUNT=20\nEXDATE;VALUE=DATE:20260305\n", "",
       "20260301", 25},

      // Monthly.
      {"monthly on the 15th", "DTSTART:20260115T110000\nRRULE:FREQ=MONTHLY;BYMONTHDAY=15\n", "",
       "20260201", 90},
      {"monthly on the last day", "DTSTART:20260131T170000\nRRULE:FREQ=MONTHLY;BYMONTHDAY=-1\n", "",
       "20260201", 120},
      {"monthly on the 31st", "DTSTART:20260131T170000\nRRULE:FREQ=MONTHLY;BYMONTHDAY=31\n", "",
       "20260201", 120},
      {"every 2 months on the 10th",
       "DTSTART:20260110T090000\nRRULE:FREQ=MONTHLY;INTERVAL=2;BYMONTHDAY=10\n", "", "20260201",
       150},
      {"the second Tuesday", "DTSTART:20260113T090000\nRRULE:FREQ=MONTHLY;BYDAY=2TU\n", "",
       "20260201", 90},
      {"the last Friday", "DTSTART:20260130T160000\nRRULE:FREQ=MONTHLY;BYDAY=-1FR\n", "",
       "20260201", 90},
      {"the last weekday",
       "DTSTART:20260130T160000\nRRULE:FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1\n", "",
       "20260201", 90},
      {"the first weekday",
       "DTSTART:20260101T080000\nRRULE:FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=1\n", "",
       "20260201", 90},
      {"the second and the last Tuesday or Thursday",
       "DTSTART:20260108T120000\nRRULE:FREQ=MONTHLY;BYDAY=TU,TH;BYSETPOS=2,-1\n", "", "20260201",
       60},
      {"monthly on the 5th, 5 times", "DTSTART:20260105T090000\nRRULE:FREQ=MONTHLY;COUNT=5\n", "",
       "20260401", 90},
      {"monthly from June", "DTSTART:20260610T090000\nRRULE:FREQ=MONTHLY\n", "", "20260501", 60},
      {"the first Monday since 2010, in New York",
       ny + "20100104T090000\nRRULE:FREQ=MONTHLY;BYDAY=1MO\n", "", "20260201", 90},

      // Yearly.
      {"yearly on 10 March", "DTSTART:20200310T090000\nRRULE:FREQ=YEARLY\n", "", "20260301", 20},
      {"yearly on 29 February", "DTSTART;VALUE=DATE:20240229\nRRULE:FREQ=YEARLY\n", "", "20260225",
       10},
      {"every 2 years on 10 March", "DTSTART:20250310T090000\nRRULE:FREQ=YEARLY;INTERVAL=2\n", "",
       "20260301", 20},
      {"the fourth Thursday of November",
       "DTSTART:20201126T120000\nRRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=4TH\n", "", "20261115", 20},
      {"the last Sunday of March in New York",
       ny + "20200329T100000\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\n", "", "20260320", 15},

      // Finer than a day: expanded over a bounded span of days of its own.
      {"every 4 hours on weekdays",
       "DTSTART:20260302T090000\nRRULE:FREQ=HOURLY;INTERVAL=4;BYDAY=MO,TU,WE,TH,FR\n", "",
       "20260301", 14},
      {"every 90 minutes in New York through the change of the clocks",
       ny + "20260305T080000\nRRULE:FREQ=MINUTELY;INTERVAL=90\n", "", "20260304", 10},
      {"at 9:00 and 15:30 on the first and the last day of the month",
       "DTSTART:20260101T090000\nRRULE:FREQ=MINUTELY;BYHOUR=9,15;BYMINUTE=0,30;BYMONTHDAY=1,-1\n",
       "", "20260225", 40},
      {"hourly from 22:00 at a quarter past, 30 times",
       "DTSTART:20260310T221500\nRRULE:FREQ=HOURLY;COUNT=30\n", "", "20260309", 5},
      {"the last of three times every 6 hours",
       "DTSTART:20260303T000000\nRRULE:FREQ=HOURLY;INTERVAL=6;BYMINUTE=0,20,40;BYSETPOS=-1\n", "",
       "20260302", 6},
      {"every 15 seconds of 9:00 on Mondays",
       "DTSTART:20260302T090000\nRRULE:FREQ=SECONDLY;INTERVAL=15;BYHOUR=9;BYMINUTE=0;BYDAY=MO\n",
       "", "20260301", 10},
      {"hourly at noon in the tenth week",
       "DTSTART:20260101T120000\nRRULE:FREQ=HOURLY;BYWEEKNO=10;BYHOUR=12\n", "", "20260228", 12},
      {"every 20 minutes on Sundays in Berlin until a UTC time",
       "DTSTART;TZID=Europe/Berlin:20260301T100000\nRRULE:FREQ=MINUTELY;INTERVAL=20;BYDAY=SU;"
       "UNTIL=20260322T090000Z\nEXDATE;TZID=Europe/Berlin:20260315T100000\n",
       "", "20260228", 28},

      // Dates only.
      {"two added dates and no rule",
       "DTSTART:20260302T090000\nRDATE:20260305T150000,20260310T090000\n", "", "20260301", 15},
  };
}

// The master VEVENT comes first and its overrides after it, all before END:VCALENDAR;
// OracleAnswers relies on that order to cut out the event blocks. Lines end in a bare LF, and the
// case name doubles as SUMMARY.
std::string Calendar(const TOracleCase& c) {
  return "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Ravenote tests//EN\n" +
         std::string("BEGIN:VEVENT\nUID:series\nDTSTAMP:20260101T000000Z\nSUMMARY:") + c.name +
         "\n" + c.master + "END:VEVENT\n" + c.others + "END:VCALENDAR\n";
}

// The contract's look-ahead: D's day and the next, for a weekly series the
// day after next too.
int WindowDays(const TOracleCase& c) {
  // A plain text search of the master's lines, so a weekly case gives 3 and any other frequency 2;
  // the same number goes to the oracle and to the window for overrides, which keeps both sides
  // looking equally far ahead.
  return c.master.find("FREQ=WEEKLY") != std::string::npos ? 3 : 2;
}

// Zeroed fields make a malformed string fail visibly instead of reading uninitialised values.
TDateTime Day(const char* yyyymmdd) {
  int y = 0, m = 0, d = 0;
  std::sscanf(yyyymmdd, "%4d%2d%2d", &y, &m, &d);
  return EncodeDate(y, m, d);
}

// Turns an answer into the oracle's word for it: 0, meaning no occurrence, becomes "-", and any
// other value becomes YYYYMMDDTHHMMSS local time.
std::string Stamp(TDateTime t) {
  if (t == 0)
    return "-";
  // TDateTime keeps the time of day as a fraction of a day, so 09:00 can come back as
  // 08:59:59.999; adding half a second first makes it decode to 09:00:00 and not one second early.
  const TDateParts p = DecodeDateTime(t + kOneSecond / 2);
  char buf[32];
  // The first eight characters are the date alone, which the failure message uses for the scan
  // day.
  std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d%02d", p.Year, p.Month, p.Day, p.Hour,
                p.Minute, p.Second);
  return buf;
}

// The oracle's answers to `input` (its cases), one line of words per case.
std::vector<std::vector<std::string>> RunOracle(const std::string& input) {
  // The cases, answers and errors files live in a folder of their own that goes away with `tmp`,
  // so runs never read each other's answers.
  test::TempFolder tmp;
  std::ofstream(tmp / "cases") << input;
  const std::string command = std::string(kPython) + " " + kOracle.string() + " " + kLocalZone +
                              " <" + (tmp / "cases").string() + " >" + (tmp / "answers").string() +
                              " 2>" + (tmp / "errors").string();
  // The shell does the redirections; WIFEXITED and WEXITSTATUS tell a clean exit with 0 apart from
  // a crash or an error code.
  const int status = std::system(command.c_str());
  std::ifstream errors(tmp / "errors");
  std::stringstream why;
  why << errors.rdbuf();
  // EXPECT rather than ASSERT: after a failure the answers come back short or empty, and the
  // callers' size checks stop the test there.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the oracle failed (it needs python3-dateutil, which scripts/setup installs):\n"
      << why.str();
  std::vector<std::vector<std::string>> answers;
  std::ifstream out(tmp / "answers");
  // One vector per output line, its words split on whitespace; an empty line still counts as a
  // case with no words.
  for (std::string line; std::getline(out, line);) {
    std::istringstream words(line);
    answers.emplace_back();
    for (std::string w; words >> w;)
      answers.back().push_back(w);
  }
  return answers;
}

// The oracle's answers, one line of day answers per case.
std::vector<std::vector<std::string>> OracleAnswers(const std::vector<TOracleCase>& cases) {
  // Each case goes in as a header "CASE window firstDay days", then the calendar's event blocks
  // from the first BEGIN:VEVENT up to END:VCALENDAR, so the master and its overrides stay
  // together, then "END".
  std::ostringstream in;
  for (const TOracleCase& c : cases) {
    const std::string text = Calendar(c);
    const size_t body = text.find("BEGIN:VEVENT");
    in << "CASE " << WindowDays(c) << " " << c.firstDay << " " << c.days << "\n"
       << text.substr(body, text.rfind("END:VCALENDAR") - body) << "END\n";
  }
  return RunOracle(in.str());
}

// TZ is set before the store parses and before the scan days are encoded, so local dates on both
// sides mean the same day.
TEST(RecurrenceOracle, NextOccurrenceIsTheCalendarsOwnOccurrence) {
  setenv("TZ", kLocalZone, 1);
  tzset();
  const std::vector<TOracleCase> cases = Cases();
  const auto answers = OracleAnswers(cases);
  // Answers are matched to cases by position, so a missing or extra line from the oracle would
  // shift every case after it.
  ASSERT_EQ(answers.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const TOracleCase& c = cases[i];
    SCOPED_TRACE(c.name);
    ASSERT_EQ(answers[i].size(), static_cast<size_t>(c.days));
    // Parsed once per case with an empty log; the case name serves as the file name in anything
    // the store reports.
    const store::TIcalFile file =
        store::ParseIcal(Calendar(c), store::TIcalWant::Events, c.name, {});
    ASSERT_FALSE(file.Events.empty());
    const int window = WindowDays(c);
    int wrong = 0;
    for (int n = 0; n < c.days; ++n) {
      // Whole days add to a TDateTime, so n = 3 from 20260301 is 20260304, and D asks at 10:00 of
      // that day.
      const TDateTime day = Day(c.firstDay) + n;
      const TDateTime D = day + EncodeTime(10, 0);
      // Zero means that nothing has been found yet; the earliest answer over the series and its
      // overrides is kept.
      TDateTime first = 0;
      for (const store::TAppointmentData& a : file.Events) {
        TDateTime t = 0;
        // The series answers through NextOccurrence, and an override counts only when its start
        // date falls in [day, day + window). Example: a weekly window of 3 lets an override on
        // 20260316 count for scan days 0314, 0315 and 0316.
        if (a.IsRecurring) {
          TPatternValues pattern(a.Pattern);
          t = NextOccurrence(pattern, D, {});
        } else if (DateOf(a.Start) >= day && DateOf(a.Start) < day + window) {
          t = a.Start;
        }
        if (t != 0 && (first == 0 || t < first))
          first = t;
      }
      // Only the first three wrong days of a case are reported one by one; `wrong` still counts
      // them all for the summary check.
      if (Stamp(first) != answers[i][n] && ++wrong <= 3)
        ADD_FAILURE() << "scan day " << Stamp(day).substr(0, 8) << ": got " << Stamp(first)
                      << ", the calendar has " << answers[i][n];
    }
    EXPECT_EQ(wrong, 0) << "scan days answered wrongly";
  }
}

// Recurring to-dos moved on by SkipTaskRecurrence, one occurrence a call, on
// a file of their own: each start it writes is held against the oracle's
// next occurrences of the same series, until the series ends.
struct TTaskCase {
  // Used as SUMMARY in the task file and as the trace name.
  const char* name;
  std::string lines;  // DTSTART, DUE, RRULE, RDATE, EXDATE
  // Added dates the task cannot stop at: the rule cannot go on from one (an
  // INTERVAL counts its periods from the start), so the move passes it over.
  std::vector<std::string> passedOver = {};
};

// Each case becomes a file holding one VTODO, and SkipTaskRecurrence moves it one occurrence at a
// time until it reports no next one or kMoves is reached. After each move the start it wrote is
// compared, in order, with the oracle's next occurrences of the same lines read as a VEVENT.
TEST(RecurrenceOracle, ATaskMovesOnToTheCalendarsNextOccurrence) {
  setenv("TZ", kLocalZone, 1);
  tzset();
  const std::string ny = ";TZID=America/New_York:";
  const std::vector<TTaskCase> cases = {
      // UNTIL is a moment: 10:00 in New York on the 16th is 14:00 UTC.
      {"weekly in New York until a UTC time before its third",
       "DTSTART" + ny + "20260302T100000\nDUE" + ny +
           "20260302T110000\nRRULE:FREQ=WEEKLY;UNTIL=20260316T120000Z\n"},
      {"weekly in New York until its third in UTC",
       "DTSTART" + ny + "20260302T100000\nDUE" + ny +
           "20260302T110000\nRRULE:FREQ=WEEKLY;UNTIL=20260316T140000Z\n"},
      // A removed occurrence still counts.
      {"daily, 6 times, one removed in UTC",
       "DTSTART;TZID=Europe/Berlin:20260302T090000\nDUE;TZID=Europe/Berlin:20260302T100000\n"
       "RRULE:FREQ=DAILY;COUNT=6\nEXDATE:20260304T080000Z\n"},
      {"all-day on Mondays and Thursdays, one removed",
       "DTSTART;VALUE=DATE:20260302\nDUE;VALUE=DATE:20260303\n"
       "RRULE:FREQ=WEEKLY;BYDAY=MO,TH;COUNT=7\nEXDATE;VALUE=DATE:20260305\n"},
      // An added date between the rule's: the task stops there, and the rule
      // goes on with its own days and time of day.
      {"weekly, 4 times, with an added Wednesday afternoon",
       "DTSTART:20260302T090000\nDUE:20260302T100000\nRRULE:FREQ=WEEKLY;COUNT=4\n"
       "RDATE:20260304T150000\n"},
      {"monthly in UTC with an added date and a removed one",
       "DTSTART:20260115T080000Z\nDUE:20260115T090000Z\nRRULE:FREQ=MONTHLY;UNTIL=20260715T080000Z\n"
       "RDATE:20260220T080000Z\nEXDATE:20260415T080000Z\n"},
      {"a due date without start, added dates at another time and after the last",
       "DUE:20260302T170000\nRRULE:FREQ=DAILY;COUNT=3\nRDATE:20260302T200000,"
       "20260310T170000\n"},
      // Used up: the rule ends (UNTIL, in UTC) before the new start.
      {"twice a day in Honolulu, once, and an added date an hour on",
       "DTSTART;TZID=Pacific/Honolulu:20260302T090000\nDUE;TZID=Pacific/Honolulu:20260302T093000\n"
       "RRULE:FREQ=DAILY;BYHOUR=9,18;COUNT=1\nRDATE;TZID=Pacific/Honolulu:20260302T100000\n"},
      {"every 3 days with an added date between",
       "DUE:20260302T170000\nRRULE:FREQ=DAILY;INTERVAL=3;COUNT=3\nRDATE:20260303T170000,"
       "20260310T170000\n",
       {"20260303T170000"}},
  };
  // Caps both the number of occurrences asked of the oracle and the number of moves tried, so a
  // series that never ends still gives two lists of equal length.
  constexpr int kMoves = 8;
  std::ostringstream in;
  for (const TTaskCase& c : cases) {
    // A to-do without a start runs its series from its due time.
    const std::string series =
        c.lines.rfind("DUE", 0) == 0 ? "DTSTART" + c.lines.substr(3) : c.lines;
    in << "NEXT " << kMoves << "\nBEGIN:VEVENT\nUID:task\n" << series << "END:VEVENT\nEND\n";
  }
  // The oracle sees each to-do as a VEVENT with UID "task", in the "NEXT count" form of its input.
  const auto answers = RunOracle(in.str());
  ASSERT_EQ(answers.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const TTaskCase& c = cases[i];
    SCOPED_TRACE(c.name);
    test::TempFolder tmp;
    const fs::path file = tmp / "task.ics";
    // Index 0 and UID "task" later name this one to-do to SkipTaskRecurrence.
    std::ofstream(file) << "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Ravenote tests//EN\n"
                           "BEGIN:VTODO\nUID:task\nDTSTAMP:20260101T000000Z\nSUMMARY:"
                        << c.name << "\n"
                        << c.lines << "END:VTODO\nEND:VCALENDAR\n";
    // The leading newline makes the match begin at the start of a line; a task without DTSTART is
    // followed through its DUE line instead.
    const std::string anchor = c.lines.rfind("DTSTART", 0) == 0 ? "\nDTSTART" : "\nDUE";
    // A store error fails the case and also ends the loop, since the lambda then returns false.
    auto move = [&] {
      try {
        return store::SkipTaskRecurrence(file, 0, "task", {}).has_value();
      } catch (const store::EStoreError& e) {
        ADD_FAILURE() << e.what();
        return false;
      }
    };
    std::vector<std::string> moves;
    // The loop ends when the series is used up (no value returned) or after kMoves moves,
    // whichever comes first.
    while (moves.size() < kMoves && move()) {
      std::ifstream read(file);
      std::stringstream text;
      text << read.rdbuf();
      const std::string all = text.str();
      const size_t line = all.find(anchor);
      ASSERT_NE(line, std::string::npos);
      const size_t end = all.find('\n', line + 1);
      const std::string value = all.substr(line + 1, end - line - 1);
      // The text after the last colon is the value, e.g.
      // "DTSTART;TZID=America/New_York:20260309T100000" gives "20260309T100000", the time as
      // written in the property's own zone.
      moves.push_back(value.substr(value.rfind(':') + 1));
    }
    // The oracle lists every occurrence, so added dates the task passes over are dropped first; in
    // the every-3-days case, 20260303T170000 leaves the list.
    std::vector<std::string> expected;
    for (const std::string& a : answers[i])
      if (std::find(c.passedOver.begin(), c.passedOver.end(), a) == c.passedOver.end())
        expected.push_back(a);
    EXPECT_EQ(moves, expected);
  }
}

}  // namespace
}  // namespace rn
