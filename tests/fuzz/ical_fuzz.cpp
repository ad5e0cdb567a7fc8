// An iCalendar file from any bytes, read for its meetings and for its tasks
// as the local store reads it: it gives what it can use and logs the rest,
// or refuses the file with EStoreError; it never fails any other way. Then
// the paths that walk a recurrence, each bounded: the next occurrence of
// every recurring meeting on a few scan days, its count and end date, and
// the move of every recurring task to its next occurrence (on a scratch copy
// of the file), which keeps a readable file and moves forward.
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "outlook/pattern_values.h"
#include "outlook/recurrence.h"
#include "outlook/store_ical.h"

namespace {

using rn::fuzz::Require;

// The scan days asked about: a day near the seeds' dates and one far on.
const rn::TDateTime kScanDays[] = {rn::EncodeDateTime(2026, 3, 11, 10, 0),
                                   rn::EncodeDateTime(2031, 2, 28, 10, 0)};

// The most moves of one task tried per input.
constexpr int kMoves = 3;

// The file as the store reads it; none when the store refuses it.
std::optional<rn::store::TIcalFile> Read(const std::string& text, rn::store::TIcalWant want,
                                         const rn::store::TStoreLog& log) {
  try {
    return rn::store::ParseIcal(text, want, "fuzz.ics", log);
  } catch (const rn::store::EStoreError&) {
    return std::nullopt;
  }
}

void Meetings(const std::string& text, const rn::store::TStoreLog& log) {
  const auto file = Read(text, rn::store::TIcalWant::Events, log);
  if (!file)
    return;
  for (const rn::store::TAppointmentData& a : file->Events) {
    if (!a.IsRecurring)
      continue;
    rn::TPatternValues pattern(a.Pattern);
    for (const rn::TDateTime day : kScanDays) {
      const rn::TDateTime next = rn::NextOccurrence(pattern, day, {});
      Require(next == 0 || rn::DateOf(next) >= rn::DateOf(day),
              "the next occurrence is on the scan day or after");
    }
    (void)pattern.Occurrences();
    (void)pattern.PatternEndDate();
  }
}

void Tasks(const std::string& text, const rn::store::TStoreLog& log) {
  const auto file = Read(text, rn::store::TIcalWant::Todos, log);
  if (!file)
    return;
  bool recurring = false;
  for (const rn::store::TTaskData& t : file->Todos)
    recurring = recurring || t.IsRecurring;
  if (!recurring)
    return;
  const std::filesystem::path scratch = rn::fuzz::ScratchFile("task.ics", text);
  for (const rn::store::TTaskData& t : file->Todos) {
    if (!t.IsRecurring)
      continue;
    rn::store::TTaskData was = t;
    for (int move = 0; move < kMoves; ++move) {
      try {
        const std::optional<rn::store::TTaskData> now =
            rn::store::SkipTaskRecurrence(scratch, t.Index, t.Uid, log);
        if (!now)
          break;
        Require(now->StartDate >= was.StartDate || now->DueDate >= was.DueDate,
                "a task moves forward");
        was = *now;
      } catch (const rn::store::EStoreError&) {
        break;
      }
    }
    // Whatever became of it, the file still reads as a calendar or is refused.
    std::ifstream in(scratch, std::ios::binary);
    const std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Read(now, rn::store::TIcalWant::Todos, log);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  static const bool zone = [] {
    setenv("TZ", "America/New_York", 1);
    tzset();
    return true;
  }();
  (void)zone;
  const std::string text(reinterpret_cast<const char*>(bytes), size);
  const rn::store::TStoreLog log = [](const std::string&) {};
  Meetings(text, log);
  Tasks(text, log);
  return 0;
}
