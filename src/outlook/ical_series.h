// A recurring series as iCalendar holds it, expanded with libical's own
// recurrence iterator (a rule finer than a day over a bounded span of its
// own): its start in its zone, its rule, the dates it adds and those it
// removes (EXDATE, and the occurrences its overrides replace). It answers
// which occurrence falls on given local days, and which comes next after a
// given one. Made by the iCalendar reader for a recurring event or task, or
// from the members of an Outlook pattern. The one implementation of
// recurrence: the calendar pass and a task's move to its next occurrence
// both ask it.
#pragma once

#include <libical/ical.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/datetime.h"

namespace rn {

// libical keeps process-wide state (its zone cache, its error code): every
// use of it goes through this lock, which also sets libical up on first use.
std::unique_lock<std::recursive_mutex> LockIcal();

// A date or date-time as a calendar writes it and the zone it is in: UTC, a
// named zone, or none for a floating time and for a DATE.
struct TZonedTime {
  icaltimetype t{};
  const icaltimezone* zone = nullptr;
  bool fileZone = false;  // the zone is a VTIMEZONE of the file, gone with its parse
};

class TRecurrenceSeries {
 public:
  // Past this many occurrences a counted or dated series is not walked
  // further: its count and its last occurrence are those of the walk so far.
  static constexpr int kWalkCap = 20000;

  struct TParts {
    TZonedTime Start;  // DTSTART
    bool StartIsOccurrence =
        true;          // iCalendar's DTSTART always is; Outlook's start date need not be
    std::string Rule;  // the RRULE's value; empty for none
    std::vector<TZonedTime> Added;    // RDATE
    std::vector<TZonedTime> Removed;  // EXDATE, and the RECURRENCE-IDs of its overrides
  };
  explicit TRecurrenceSeries(const TParts& parts);
  ~TRecurrenceSeries();
  TRecurrenceSeries(const TRecurrenceSeries&) = delete;
  TRecurrenceSeries& operator=(const TRecurrenceSeries&) = delete;

  // The first occurrence whose local day lies from `firstDay` to `lastDay`
  // (whole days, both included), in local time; 0 when there is none.
  TDateTime FirstOccurrence(TDateTime firstDay, TDateTime lastDay) const;

  // For a rule with COUNT or UNTIL: how many occurrences it gives and the
  // local time of the last (0 and 0 for a rule without end, or with none).
  // Walked on first use, not when the series is read.
  int RuleCount() const;
  TDateTime RuleLast() const;

  // The first occurrence after `after` (a time as the calendar writes it), as
  // the wall-clock time of the series' own zone (a DATE for an all-day
  // series); none when the series has no occurrence after it, or none within
  // the bounded look ahead (a few years for a rule finer than a day).
  std::optional<icaltimetype> OccurrenceAfter(const TZonedTime& after) const;

  // Of the rule's own occurrences from DTSTART (those removed counted too):
  // how many come before `occurrence` (a wall-clock time of the series, as
  // OccurrenceAfter gives), and whether it is one of them. Walked from
  // DTSTART, at most kWalkCap occurrences.
  struct TRulePlace {
    int Before = 0;
    bool Given = false;
  };
  TRulePlace RulePlace(const icaltimetype& occurrence) const;

 private:
  struct TFineRule;

  int64_t KeyOf(const icaltimetype& occurrence) const;
  int64_t KeyOfValue(const TZonedTime& value, bool endOfDay) const;
  icaltimetype WallOf(int64_t key) const;
  TDateTime LocalOf(int64_t key) const;
  bool Removed(int64_t key, const icaltimetype& wall) const;
  // The bounded walk from DTSTART: the rule's count, its last occurrence, and
  // for COUNT the end it stands for.
  void Walk() const;
  // The first occurrence of the rule itself from key `a` to before `b`;
  // INT64_MAX for none.
  int64_t FirstOfRule(int64_t a, int64_t b) const;
  // The first occurrence of the series from key `a` to before `b`.
  int64_t FirstFrom(int64_t a, int64_t b) const;
  // Calls `f` with the key of each of the rule's occurrences from DTSTART,
  // in order, until it returns false, the rule ends or kWalkCap is reached.
  template <class F>
  void EachRuleOccurrence(F f) const;

  // Times of the series compare as keys: UTC seconds for a series in a zone,
  // wall-clock seconds for a floating or all-day one.
  bool instants_ = false;
  icaltimetype start_{};
  std::shared_ptr<const icaltimezone> zone_;
  std::string rule_;  // without its COUNT and UNTIL, which until_ and count_ stand for
  std::shared_ptr<const TFineRule> fine_;  // the rule, when finer than a day
  // libical would make no iterator of the rule (some rules that can never
  // match it finds so only after searching for a while): asked once.
  mutable bool refused_ = false;
  int count_ = 0;
  int64_t until_ = INT64_MAX;
  std::vector<int64_t> added_, removed_;  // sorted
  std::vector<int64_t> removedDays_;      // whole days removed (a DATE among the times)
  mutable std::once_flag walked_;
  mutable int64_t end_ = INT64_MAX;  // until_, or the last counted occurrence
  mutable int ruleCount_ = 0;
  mutable TDateTime ruleLast_ = 0;
  mutable std::vector<int64_t> counted_;  // a short counted rule's occurrences
  // The last question and its answer.
  mutable int64_t askedFrom_ = INT64_MIN, askedTo_ = INT64_MIN;
  mutable TDateTime answer_ = 0;
};

}  // namespace rn
