// Hostile mail under the real inbox pass and the real local store: each
// message is written into a fresh Maildir and the inbox pass runs over it in
// a child process held to the bounds of its row (the processor seconds and
// the memory it may add), so a fault shows as a broken bound, never as a hang
// or a crash of the test program; then the notification it sent is checked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "bounded_child.h"
#include "engine_fixture.h"
#include "outlook/local_store.h"
#include "platform/text.h"
#include "shell/carriers.h"

namespace rn::test {
namespace {

namespace fs = std::filesystem;

std::string Repeat(const std::string& text, size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (size_t i = 0; i < times; ++i)
    out += text;
  return out;
}

// An unread message received an hour before the pass.
std::string Message(const std::string& headers, const std::string& body) {
  return "Received: from mx.example.invalid by mail.example.invalid; Thu, 10 Dec 2026 "
         "13:00:00 +0000\n"
         "From: Ops <ops@example.invalid>\n"
         "Subject: Server down\n" +
         headers + "\n" + body;
}

const std::string kHigh = "Importance: High\n";
const std::string kHtml = kHigh + "Content-Type: text/html; charset=UTF-8\n";
const std::string kPlain = kHigh + "Content-Type: text/plain; charset=UTF-8\n";

const std::string kMixed =
    kHigh + "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=top\n";
// The text after a first part of a multipart/mixed with the boundary "top".
const std::string kText = "\n--top\nContent-Type: text/plain\n\nCall ops\n--top--\n";

// A part holding `depth` parts inside each other, each level opened by
// `open(n)` and closed by `close(n)`, an attachment at the bottom.
struct TLevel {
  std::string (*open)(int n);
  std::string (*close)(int n);
};

std::string Nested(int depth, TLevel level) {
  std::string part;
  for (int n = depth - 1; n >= 0; --n)
    part += level.open(n);
  part += "Content-Type: application/octet-stream\n\nAAAA\n";
  for (int n = 0; n < depth; ++n)
    part += level.close(n);
  return part;
}

const TLevel kNestedMultipart = {[](int n) {
                                   const std::string b = "b" + std::to_string(n);
                                   return "Content-Type: multipart/mixed; boundary=" + b +
                                          "\n\n--" + b + "\n";
                                 },
                                 [](int n) { return "\n--b" + std::to_string(n) + "--\n"; }};

const TLevel kNestedMessage = {
    [](int) { return std::string("Content-Type: message/rfc822\n\nSubject: inner\n"); },
    [](int) { return std::string(); }};

constexpr int kDeep = 50000;

// The most memory one pass over one message may add.
constexpr long kMostAddedKilobytes = 64 * 1024;

struct THostileMail {
  const char* what;
  std::function<std::string()> message;
  std::string body;  // the start of the body the notification carries
  // The processor seconds the pass may use: a linear reader takes well under
  // a second for megabytes, even in a sanitizer build; the bound leaves room
  // for that and still catches a reader that goes quadratic.
  double cpuSeconds;
};

TEST(HostileMail, TheInboxPassEndsWithinItsBoundsAndSendsWhatIsSound) {
  setenv("TZ", "UTC", 1);
  tzset();
  const TDateTime now = EncodeDateTime(2026, 12, 10, 14, 0);
  const size_t megabytes3 = 3 << 20;
  const THostileMail cases[] = {
      // Each '&' used to look for its ';' to the end of the text: 53 s for 3 MB.
      {"HTML of megabytes of '&'",
       [&] { return Message(kHtml, "<p>Call ops</p>" + std::string(megabytes3, '&')); },
       "Call ops\n" + std::string(151, '&'), 5},
      {"HTML of entities without their ';'",
       [&] { return Message(kHtml, Repeat("&amp", megabytes3 / 4)); }, Repeat("&amp", 40), 5},
      // GMime reads a group inside a group by calling itself: this used to
      // end the program on a stack overflow.
      {"a To: of groups inside groups",
       [] { return Message("To: " + Repeat("g:", 100000) + "\n" + kPlain, "Call ops\n"); },
       "Call ops\n", 2},
      {"X-Priority: 1 (Highest) alone",
       [] {
         return Message("X-Priority: 1 (Highest)\nContent-Type: text/plain; charset=UTF-8\n",
                        "Call ops\n");
       },
       "Call ops\n", 2},
      {"megabytes of text on one line",
       [&] { return Message(kPlain, std::string(megabytes3, 'x')); }, std::string(160, 'x'), 5},
      {"two thousand attachments before the text",
       [] {
         return Message(kHigh + "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n",
                        Repeat("--b\nContent-Type: application/octet-stream\n\nAAAA\n", 2000) +
                            "--b\nContent-Type: text/plain\n\nCall ops\n--b--\n");
       },
       "Call ops", 2},
      // Parts inside parts, fifty thousand deep, before the text. The body's
      // search calls itself for each level of parts; GMime (3.2) nests
      // parts no deeper than about a thousand levels, so neither runs out of
      // stack, and the text after them is found.
      {"fifty thousand multiparts inside each other before the text",
       [] { return Message(kMixed, "--top\n" + Nested(kDeep, kNestedMultipart) + kText); },
       "Call ops", 5},
      {"fifty thousand messages inside each other before the text",
       [] { return Message(kMixed, "--top\n" + Nested(kDeep, kNestedMessage) + kText); },
       "Call ops", 5},
  };
  for (const THostileMail& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder store;
    fs::create_directories(store / "inbox" / "new");
    fs::create_directories(store / "inbox" / "cur");
    std::ofstream(store / "inbox" / "new" / "1765371600.M1P1.host", std::ios::binary)
        << c.message();
    const fs::path result = store / "result";

    const TChildOutcome out = RunBoundedChild(
        [&](const std::function<void()>& ready) {
          std::unique_ptr<IOutlookConnector> connector = MakeLocalStoreConnector(
              {store / "calendar", store / "tasks", store / "inbox"}, [](const std::string&) {});
          EngineRig rig(now, connector.get());
          rig.settings.SetService(kCustomService);
          rig.settings.SetCustomEmail("5551234567@text.example.net");
          ready();
          rig.processor->CheckUrgentEmail();
          std::ofstream sent(result, std::ios::binary);
          for (const TMailMessage& m : rig.smtp.Sent)
            sent << m.Subject << '\0';
        },
        {kMostAddedKilobytes, c.cpuSeconds});
    EXPECT_TRUE(out.Exited && out.Broken.empty()) << Describe(out);

    std::ifstream in(result, std::ios::binary);
    std::vector<std::string> subjects;
    for (std::string subject; std::getline(in, subject, '\0');)
      subjects.push_back(subject);
    EXPECT_EQ(subjects, std::vector<std::string>{"Urgent Email:Server down" + c.body});
  }
}

}  // namespace
}  // namespace rn::test
