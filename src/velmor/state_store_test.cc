/*
 * Checks which records trimming drops from a document built in memory: first by age, then by size
 * and count, with the rest kept in order. Time is a fixed constant, so every age is exact. One
 * test also formats the trimmed document and parses it back, to show that no line is lost on the
 * way.
 */
#include "velmor/state_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace velmor {
namespace {

constexpr int64_t kNow = 1797789900;
constexpr int64_t kDay = 86400;

HostRecord RecordUsed(const std::string& name, int64_t used) {
  HostRecord record;
  record.host_name = name;
  record.fingerprint = std::string(64, 'a');
  record.answer = "good";
  // Earlier than the use, so that the use decides the record's age: trimming takes the later of
  // the two.
  record.time = used - kDay;
  record.used = used;
  return record;
}

std::vector<std::string> NamesOf(const StateDocument& document) {
  std::vector<std::string> names;
  for (const HostRecord& record : document.records) names.push_back(record.host_name);
  return names;
}

TEST(TrimStateDocument, DropsEntriesUnusedFor400Days) {
  StateDocument document;
  // With a use of 0 the later of the two is the time, here 401 days back and so past the limit.
  HostRecord old_without_use = RecordUsed("made long ago", 0);
  old_without_use.time = kNow - 401 * kDay;
  document.records = {RecordUsed("used 401 days ago", kNow - 401 * kDay),
                      RecordUsed("used 399 days ago", kNow - 399 * kDay), old_without_use,
                      RecordUsed("used now", kNow)};
  TrimStateDocument(document, kNow);
  EXPECT_EQ(NamesOf(document), (std::vector<std::string>{"used 399 days ago", "used now"}));
}

// The file the writer makes is always one the reader takes whole: the least
// recently used entries go first, by size as well as by count.
TEST(TrimStateDocument, KeepsTheFileWithinWhatTheReaderTakes) {
  struct Case {
    const char* name;
    size_t entries;
    size_t name_length;
  };
  const Case cases[] = {
      {"long names", 2000, 900},
      {"many entries", kStateFileMaxEntries + 50, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StateDocument document;
    document.key_id = std::string(16, 'e');
    // With 2000 entries, host 1998 was used at kNow - 1998 and host 1 at kNow - 2001: all even
    // hosts are newer than any odd one, and no two uses are equal.
    for (size_t i = 0; i < c.entries; ++i) {
      // Every other entry is the more recently used, so the order is mixed.
      const int64_t used = kNow - static_cast<int64_t>(i % 2 == 0 ? i : c.entries + i);
      std::string name = std::to_string(i);
      // The padding also ends the number, which is read back below up to the first 'x'.
      name.resize(c.name_length, 'x');
      document.records.push_back(RecordUsed(name, used));
    }
    TrimStateDocument(document, kNow);
    const std::string text = FormatStateFile(document);
    EXPECT_LE(text.size(), kStateFileWriteBytes);
    EXPECT_LE(document.records.size(), kStateFileMaxEntries);
    // An empty result would make the index size() - 1 below wrap around.
    ASSERT_FALSE(document.records.empty());
    EXPECT_LT(document.records.size(), c.entries);
    // The kept ones are the most recently used, in their order.
    std::vector<int64_t> uses;
    for (size_t i = 0; i < c.entries; ++i) {
      uses.push_back(kNow - static_cast<int64_t>(i % 2 == 0 ? i : c.entries + i));
    }
    // Sorting through reverse iterators puts the newest first, so with n records kept, element n -
    // 1 is the oldest use allowed.
    std::sort(uses.rbegin(), uses.rend());
    const int64_t least_kept = uses[document.records.size() - 1];
    size_t previous = 0;
    for (const HostRecord& record : document.records) {
      EXPECT_GE(record.used, least_kept);
      const size_t number = std::stoul(record.host_name.substr(0, record.host_name.find('x')));
      // The first record is exempt because it may be host 0, which is not greater than the initial
      // 0.
      EXPECT_TRUE(&record == &document.records.front() || number > previous);
      previous = number;
    }
    StateDocument read;
    std::string skipped;
    EXPECT_EQ(ParseStateFile(text, &read, &skipped), std::nullopt);
    EXPECT_EQ(skipped, "");
  }
}

TEST(TrimStateDocument, SmallFilesStayAsTheyAre) {
  StateDocument document;
  // Newest first and not alphabetical, so a sort by age or name would show.
  document.records = {RecordUsed("b", kNow - 5), RecordUsed("a", kNow - 9)};
  const StateDocument before = document;
  TrimStateDocument(document, kNow);
  EXPECT_EQ(document, before);
}

}  // namespace
}  // namespace velmor
