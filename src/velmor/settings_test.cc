/*
 * Checks settings loading by putting INI text into a temporary file, running LoadSettings on it
 * and comparing the settings, the host lists and the file's octets afterwards. The octets matter
 * as much as the values: a file that already holds the self-completed keys must come back
 * unchanged, and an incomplete one must gain exactly the missing lines. A shared fixture holds the
 * file, the loaded objects and the name of the last key written, so a test can load twice or look
 * at what a failed load left behind. Read-only files provoke write errors, and dry runs are
 * compared with a real load of the same file.
 */
#include "velmor/settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>

#include "platform/error.h"
#include "platform/ini/ini_file.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;

// One host as a single value, so that a whole host list can be compared with a literal one. It
// covers four of the parallel lists; suffixes, providers and zones are not part of the comparison.
struct Entry {
  std::string host, user, password, url;
  bool operator==(const Entry&) const = default;
};

// GoogleTest finds this operator by argument-dependent lookup and uses it to print the entries
// when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Entry& entry) {
  return out << "{" << entry.host << ", " << entry.user << ", " << entry.password << ", "
             << entry.url << "}";
}

// Turns the parallel lists into one Entry per position. The sizes are compared first because item
// i of every list must belong to the same host.
std::vector<Entry> EntriesOf(const HostEntries& hosts) {
  EXPECT_EQ(hosts.user_names.size(), hosts.size());
  EXPECT_EQ(hosts.passwords.size(), hosts.size());
  EXPECT_EQ(hosts.update_urls.size(), hosts.size());
  std::vector<Entry> entries;
  for (size_t i = 0; i < hosts.size() && i < hosts.update_urls.size(); ++i) {
    entries.push_back({hosts.host_names[i], hosts.user_names[i], hosts.passwords[i],
                       hosts.update_urls[i]});
  }
  return entries;
}

// A file that holds every key, with the "Hosts" section after "Passwd" given.
std::string CompleteFile(const std::string& hosts_rest, const std::string& misc = "") {
  // Both arguments must end in a line break, as the next section header follows directly. A given
  // `misc` replaces both default lines, so it has to name LogUpdates and Force itself, or loading
  // would add the absent one and change the file.
  return "[Dyndns]\nUpdateUrl=gu\n[Hosts]\nPasswd=gp\n" + hosts_rest +
         "[Network]\nMyIPUrl=ip\nDNSServer=dns\n[Misc]\n" +
         (misc.empty() ? "LogUpdates=0\nForce=0\n" : misc);
}

// GoogleTest builds a new fixture object for each test, so no file, setting or host passes from
// one test to another; within a test they persist from one Load to the next.
class SettingsTest : public testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test goes on without its
  // directory.
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

  void Put(const std::string& content) { test_support::WriteFileOctets(path_, content); }
  std::string Get() const { return test_support::ReadFileOctets(path_); }

  void MakeReadOnly() {
    // Without further options, permissions() replaces the whole mode, so the write bits of owner,
    // group and others all go.
    fs::permissions(path_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }

  // settings_ is not reset here: a key that is absent keeps the field's earlier value. Tests that
  // need defaults assign a fresh UpdateSettings first. hosts_ needs no reset, because loading
  // starts by emptying it.
  void Load() { LoadSettings(path_, settings_, hosts_, &written_key_); }

  // Must stay declared before path_, whose initializer calls it; members are initialized in
  // declaration order.
  test_support::TempDir dir_{"velmor-settings"};
  std::string path_ = dir_.PathOf("velmor.ini");
  UpdateSettings settings_;
  HostEntries hosts_;
  std::string written_key_;
};

TEST_F(SettingsTest, FirstRunWritesTheTemplate) {
  // An entry from an earlier load must vanish even when the new load finds no hosts.
  hosts_.Append("stale", "stale", "stale", "stale");
  Load();
  // A new file gets the platform's line ends; the lines are the same everywhere.
  std::string written = Get();
  std::erase(written, '\r');
  EXPECT_EQ(written, std::string("[Dyndns]\nUpdateUrl=") + kDefaultUpdateUrl +
                         "\n\n[Hosts]\nPasswd=\nCount=0\nHost0=" + kPlaceholderHostName +
                         "\n\n[Network]\nMyIPUrl=\nDNSServer=\n\n[Misc]\nLogUpdates=0\nForce=0\n");
  // The placeholder just written as Host0 is not loaded: without a Count key, LoadHosts writes the
  // template lines and returns.
  EXPECT_EQ(hosts_.size(), 0u);
  EXPECT_EQ(settings_.update_url, kDefaultUpdateUrl);
  EXPECT_EQ(settings_.global_password, "");
  EXPECT_EQ(settings_.public_address_url, "");
  EXPECT_EQ(settings_.dns_server, "");
  EXPECT_FALSE(settings_.log_updates);
  EXPECT_FALSE(settings_.force);

  // The next run finds every key and writes nothing.
  std::string first = Get();
  // Count is now present as 0, so the host scan ends early and the placeholder again stays out of
  // the list.
  Load();
  EXPECT_EQ(Get(), first);
  EXPECT_EQ(hosts_.size(), 0u);
}

// The second case shows that the key matches in any letter case and that blanks and quotes around
// the value are dropped. An empty value and an absent key both give the empty string.
TEST_F(SettingsTest, MyIPv6UrlIsReadWhenPresentAndNeverWritten) {
  struct Case {
    const char* network;
    const char* expected;
  } cases[] = {
      {"MyIPUrl=ip\nDNSServer=dns\nMyIPv6Url=http://[::1]/\n", "http://[::1]/"},
      {"myipv6url = 'v6' \nMyIPUrl=\nDNSServer=dns\n", "v6"},
      {"MyIPUrl=ip\nDNSServer=dns\nMyIPv6Url=\n", ""},
      {"MyIPUrl=ip\nDNSServer=dns\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.network);
    const std::string file = "[Dyndns]\nUpdateUrl=u\n[Hosts]\nPasswd=\nCount=0\n[Network]\n" +
                             std::string(c.network) + "[Misc]\nLogUpdates=0\nForce=0\n";
    Put(file);
    settings_ = UpdateSettings{};
    Load();
    EXPECT_EQ(settings_.public_ipv6_url, c.expected);
    EXPECT_EQ(Get(), file);
  }
}

// MyIPAgree is raised to at least 1, so 0 and -4 both give 1. The word "two" is no number and
// yields the default, also 1.
TEST_F(SettingsTest, AddressKeysAreReadWhenPresentAndNeverWritten) {
  struct Case {
    const char* network;
    int32_t agreement;
    const char* ipv4_interface;
    const char* ipv6_interface;
  } cases[] = {
      {"", 1, "", ""},
      {"MyIPAgree=2\n", 2, "", ""},
      {"myipagree = 3\n", 3, "", ""},
      {"MyIPAgree=0\n", 1, "", ""},
      {"MyIPAgree=-4\n", 1, "", ""},
      {"MyIPAgree=two\n", 1, "", ""},
      {"MyIPInterface=eth0\nmyipv6interface=Ethernet 2\n", 1, "eth0", "Ethernet 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.network);
    const std::string file = "[Dyndns]\nUpdateUrl=u\n[Hosts]\nPasswd=\nCount=0\n[Network]\n"
                             "MyIPUrl=a b\nDNSServer=dns\n" + std::string(c.network) +
                             "[Misc]\nLogUpdates=0\nForce=0\n";
    Put(file);
    settings_ = UpdateSettings{};
    Load();
    EXPECT_EQ(settings_.address_agreement, c.agreement);
    EXPECT_EQ(settings_.ipv4_interface, c.ipv4_interface);
    EXPECT_EQ(settings_.ipv6_interface, c.ipv6_interface);
    EXPECT_EQ(settings_.public_address_url, "a b");
    EXPECT_EQ(Get(), file);
  }
}

// RunSeconds is clamped, so 0 becomes 1 and 999999 becomes 86400 (24 * 3600), while "soon" falls
// back to 150. A prefix length is not clamped: 47 and 65 give 0, as does "/56", which is not
// purely decimal. An empty one counts as absent and gives 64.
TEST_F(SettingsTest, RunAndAddressLimitsAreReadWhenPresentAndNeverWritten) {
  struct Case {
    const char* network;
    const char* misc;
    int32_t run_seconds;
    int32_t prefix_length;
    bool allow_private;
  } cases[] = {
      {"", "", 150, 64, false},
      {"", "RunSeconds=60\n", 60, 64, false},
      {"", "RunSeconds=0\n", 1, 64, false},
      {"", "RunSeconds=999999\n", 86400, 64, false},
      {"", "RunSeconds=soon\n", 150, 64, false},
      {"IPv6PrefixLength=56\n", "", 150, 56, false},
      {"IPv6PrefixLength=48\n", "", 150, 48, false},
      {"IPv6PrefixLength=47\n", "", 150, 0, false},
      {"IPv6PrefixLength=65\n", "", 150, 0, false},
      {"IPv6PrefixLength=/56\n", "", 150, 0, false},
      {"IPv6PrefixLength=\n", "", 150, 64, false},
      {"AllowPrivateAddress=1\n", "", 150, 64, true},
      {"AllowPrivateAddress=0\n", "", 150, 64, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.network) + c.misc);
    const std::string file = "[Dyndns]\nUpdateUrl=u\n[Hosts]\nPasswd=\nCount=0\n[Network]\n"
                             "MyIPUrl=a\nDNSServer=dns\n" + std::string(c.network) +
                             "[Misc]\nLogUpdates=0\nForce=0\n" + c.misc;
    Put(file);
    settings_ = UpdateSettings{};
    Load();
    EXPECT_EQ(settings_.run_seconds, c.run_seconds);
    EXPECT_EQ(settings_.ipv6_prefix_length, c.prefix_length);
    EXPECT_EQ(settings_.allow_private_address, c.allow_private);
    EXPECT_EQ(Get(), file);
  }
}

// Host1 is absent, so IPv6Suffix1 is ignored and numbers 0, 2 and 3 land at positions 0, 1 and 2.
// The stored key is built from the number, so "ipv6suffix3" comes back as "IPv6Suffix3". A filled
// key with empty text thus tells an empty suffix from an absent one.
TEST_F(SettingsTest, IPv6SuffixIsReadByTheKeyNumberAndNeverWritten) {
  const std::string file =
      CompleteFile("Count=4\nHost0=a\nHost2=c\nIPv6Suffix2=::1a2b:3c4d\nHost3=d\n"
                   "ipv6suffix3=\nIPv6Suffix1=::9\n");
  Put(file);
  Load();
  ASSERT_EQ(hosts_.ipv6_suffixes.size(), 3u);
  EXPECT_EQ(hosts_.ipv6_suffixes[0].key, "");
  EXPECT_EQ(hosts_.ipv6_suffixes[1].key, "IPv6Suffix2");
  EXPECT_EQ(hosts_.ipv6_suffixes[1].text, "::1a2b:3c4d");
  EXPECT_EQ(hosts_.ipv6_suffixes[2].key, "IPv6Suffix3");  // present but empty
  EXPECT_EQ(hosts_.ipv6_suffixes[2].text, "");
  EXPECT_EQ(Get(), file);
}

TEST_F(SettingsTest, OlderFileGainsTheKeysItLacksInOrder) {
  Put("[Dyndns]\nUpdateUrl=u\n[Hosts]\nCount=1\nHost0=h\n");
  Load();
  // Passwd joins the end of the existing section, while the absent sections are appended, each
  // after a blank line. The host already loads in this run because Count was there.
  EXPECT_EQ(Get(),
            "[Dyndns]\nUpdateUrl=u\n[Hosts]\nCount=1\nHost0=h\nPasswd=\n\n[Network]\nMyIPUrl=\n"
            "DNSServer=\n\n[Misc]\nLogUpdates=0\nForce=0\n");
  EXPECT_EQ(EntriesOf(hosts_), (std::vector<Entry>{{"h", "h", "", "u"}}));
}

// A missing Count means no hosts in this run, even with Host0 and Host1 filled in. The second half
// lacks Host0, so the placeholder is added after Count, and Host1 stays untouched.
TEST_F(SettingsTest, CountAbsentWritesItAndKeepsAConfiguredHost0) {
  Put(CompleteFile("Host0=old\nHost1=b\n"));
  Load();
  EXPECT_EQ(hosts_.size(), 0u);
  EXPECT_EQ(Get(), CompleteFile("Host0=old\nHost1=b\nCount=0\n"));

  Put(CompleteFile("Host1=b\n"));
  Load();
  EXPECT_EQ(Get(), CompleteFile(std::string("Host1=b\nCount=0\nHost0=") +
                                kPlaceholderHostName + "\n"));
}

// `hosts_rest` is the text after Passwd in the "Hosts" section, and `expected` lists the hosts by
// ascending number.
struct HostCase {
  const char* name;
  std::string hosts_rest;
  std::vector<Entry> expected;
};

// Fields absent for a host fall back to the host name, "gp" and "gu", while fields present but
// empty stay empty. In the huge count case, Host2147483647 equals the count and is left out, and
// Host2147483646 is the highest number allowed.
TEST_F(SettingsTest, HostScan) {
  // Longer than the 2047 characters that a value is expected to keep when read.
  const std::string long_url(3000, 'x');
  const HostCase cases[] = {
      {"gaps keep positions dense", "Count=3\nHost0=a\nHost2=c\nUser2=cu\nPass2=cp\nUrl2=cx\n",
       {{"a", "a", "gp", "gu"}, {"c", "cu", "cp", "cx"}}},
      {"by number, not file position", "Count=3\nHost2=c\nHost0=a\n",
       {{"a", "a", "gp", "gu"}, {"c", "c", "gp", "gu"}}},
      {"hex count 0x", "Count=0x2\nHost0=a\nHost1=b\n",
       {{"a", "a", "gp", "gu"}, {"b", "b", "gp", "gu"}}},
      {"hex count $", "Count=$2\nHost1=b\n", {{"b", "b", "gp", "gu"}}},
      {"count 0", "Count=0\nHost0=a\n", {}},
      {"count negative", "Count=-1\nHost0=a\n", {}},
      {"count empty", "Count=\nHost0=a\n", {}},
      {"count letters", "Count=abc\nHost0=a\n", {}},
      {"count and a word", "Count=2 hosts\nHost0=a\n", {}},
      {"count fraction", "Count=1.5\nHost0=a\n", {}},
      {"keys at count or above", "Count=2\nHost1=b\nHost2=c\n", {{"b", "b", "gp", "gu"}}},
      {"empty host name", "Count=1\nHost0=\n", {{"", "", "gp", "gu"}}},
      {"present but empty fields", "Count=1\nHost0=h\nUser0=\nPass0=\nUrl0=\n",
       {{"h", "", "", ""}}},
      {"names in other case", "COUNT=1\nhost0=h\nUSER0=u\npass0=p\nURL0=x\n",
       {{"h", "u", "p", "x"}}},
      {"blanks and quotes", "Count=1\nHost0 =  my host  \nUser0=\" u s \"\nPass0=' p '\n",
       {{"my host", " u s ", " p ", "gu"}}},
      {"not host numbers", "Count=10\nHost007=a\nHost01=b\nHost+2=c\nHost 3=d\nHost4x=e\nHost5=f\n",
       {{"f", "f", "gp", "gu"}}},
      {"repeated section ignored", "Count=2\nHost0=a\n[Hosts]\nHost1=b\n",
       {{"a", "a", "gp", "gu"}}},
      {"long value cut", "Count=1\nHost0=h\nUrl0=" + long_url + "\n",
       {{"h", "h", "gp", long_url.substr(0, 2047)}}},
      {"huge count", "Count=2147483647\nHost2147483647=c\nHost2147483646=b\nHost5=a\n",
       {{"a", "a", "gp", "gu"}, {"b", "b", "gp", "gu"}}},
  };
  // settings_ can carry over between cases here, since each file holds every key that would
  // otherwise keep its old value.
  for (const HostCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = CompleteFile(c.hosts_rest);
    Put(file);
    Load();
    EXPECT_EQ(EntriesOf(hosts_), c.expected);
    EXPECT_EQ(settings_.update_url, "gu");
    EXPECT_EQ(settings_.global_password, "gp");
    EXPECT_EQ(settings_.public_address_url, "ip");
    EXPECT_EQ(settings_.dns_server, "dns");
    EXPECT_EQ(Get(), file);  // every key present: nothing written
  }
}

// The hosts are found from the keys the file holds; they must be exactly those
// that testing every number from 0 to Count - 1 finds.
TEST_F(SettingsTest, HostScanMatchesTestingEveryNumber) {
  // Decoys surround the real keys. 4294967297 is 2^32 + 1 and would pass for the absent Host1 if
  // cut to 32 bits; 18446744073709551617 is 2^64 + 1 and is rejected for having more than 10
  // digits. The repeated Host10 must give one entry with the first value, and Host40 equals the
  // count, so it is out.
  Put(CompleteFile(
      "Count=40\nHost0=a\nHOST3=b\nhost4=c\n Host9 =d\nHost10=e\nhost10=dup\nHost4294967297=w\n"
      "Host18446744073709551617=w2\nHost01=f\nHost007=g\nHost-8=h\nHost+7=i\nHost6x=j\n"
      "Host 5=k\nHost39=l\nHost40=m\nHost99999999999=n\nHost=o\nHostess1=p\n"));
  Load();
  // A second reader on the same file serves as the reference: it asks for each number by name
  // instead of going through the key list.
  platform::IniFile ini(path_);
  std::vector<std::string> expected;
  for (int i = 0; i < 40; ++i) {
    std::string key = "Host" + std::to_string(i);
    if (ini.ValueExists("Hosts", key)) expected.push_back(ini.ReadString("Hosts", key, ""));
  }
  EXPECT_EQ(hosts_.host_names, expected);
  // The literal list pins the reference itself, so that the two ways of scanning cannot agree on a
  // wrong result.
  EXPECT_EQ(expected, (std::vector<std::string>{"a", "b", "c", "d", "e", "l"}));
}

// Trying over two billion numbers one by one would not fit in the two seconds. The thousand other
// keys show that the work follows the number of keys held, and the last host proves that the scan
// reaches Count - 1.
TEST_F(SettingsTest, HugeCountLoadsAtOnce) {
  std::string hosts = "Count=2147483647\nHost0=first\n";
  for (int i = 0; i < 1000; ++i) hosts += "Other" + std::to_string(i) + "=x\n";
  Put(CompleteFile(hosts + "Host2147483646=last\n"));
  auto start = std::chrono::steady_clock::now();
  Load();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(hosts_.host_names, (std::vector<std::string>{"first", "last"}));
}

// `force_after` is the text expected in the file after loading: "0" where the flag was read as
// set, otherwise the original text.
struct FlagCase {
  const char* log_value;
  const char* force_value;
  bool log_updates;
  bool force;
  const char* force_after;
};

// Any nonzero number sets a flag here, including -1 and $FFFFFFFF; words such as "true" and "yes"
// do not. A Force that reads as unset is not rewritten, so "true" stays in the file as it was.
TEST_F(SettingsTest, FlagsAndTheOneShotForce) {
  const FlagCase cases[] = {
      {"0", "1", false, true, "0"},      {"0", "2", false, true, "0"},
      {"0", "-1", false, true, "0"},     {"0", "$FFFFFFFF", false, true, "0"},
      {"0", "true", false, false, "true"}, {"0", "yes", false, false, "yes"},
      {"0", "0", false, false, "0"},     {"", "0", false, false, "0"},
      {"1", "0", true, false, "0"},      {"-1", "0", true, false, "0"},
      {"yes", "0", false, false, "0"},
  };
  for (const FlagCase& c : cases) {
    SCOPED_TRACE(std::string("LogUpdates=") + c.log_value + " Force=" + c.force_value);
    std::string misc = std::string("LogUpdates=") + c.log_value + "\nForce=";
    Put(CompleteFile("Count=0\n", misc + c.force_value + "\n"));
    settings_ = UpdateSettings{};
    Load();
    EXPECT_EQ(settings_.log_updates, c.log_updates);
    EXPECT_EQ(settings_.force, c.force);
    EXPECT_EQ(Get(), CompleteFile("Count=0\n", misc + c.force_after + "\n"));
  }
}

// Runs `load` and expects the INI error for a read-only file, with its full message. An exception
// of another type is not caught here and fails the test by itself.
void ExpectReadOnlyError(const std::function<void()>& load, const std::string& path) {
  try {
    load();
    ADD_FAILURE() << "no error raised";
  } catch (const platform::Error& error) {
    EXPECT_EQ(error.kind(), platform::kind::kIniFile);
    EXPECT_EQ(error.message(), "Unable to write to " + path + ": the file is read-only");
  }
}

// Loading stops at the first absent key: what was read before stays, later
// settings keep their start values.
TEST_F(SettingsTest, ReadOnlyFileLackingAKeyKeepsWhatWasReadBefore) {
  // Only MyIPUrl is missing. It is looked up after the hosts but before DNSServer and the flags,
  // so those keep their defaults although the file sets them.
  const std::string file =
      "[Dyndns]\nUpdateUrl=gu\n[Hosts]\nPasswd=gp\nCount=1\nHost0=h\n"
      "[Network]\nDNSServer=dns\n[Misc]\nLogUpdates=1\nForce=1\n";
  Put(file);
  MakeReadOnly();
  ExpectReadOnlyError([&] { Load(); }, path_);
  // The key is noted before the write is tried, which is why it names the one that failed.
  EXPECT_EQ(written_key_, "MyIPUrl");
  EXPECT_EQ(settings_.update_url, "gu");
  EXPECT_EQ(settings_.global_password, "gp");
  EXPECT_EQ(EntriesOf(hosts_), (std::vector<Entry>{{"h", "h", "gp", "gu"}}));
  EXPECT_EQ(settings_.dns_server, "");
  EXPECT_FALSE(settings_.log_updates);
  EXPECT_FALSE(settings_.force);
  EXPECT_EQ(Get(), file);
}

// Here the only write is the reset of Force, tried after the flag was read. The load fails, yet
// the caller holds force as true along with all keys read earlier, and the file still asks for a
// forced run.
TEST_F(SettingsTest, ReadOnlyCompleteFileIsForcedAndKeepsForceOn) {
  const std::string file = CompleteFile("Count=1\nHost0=h\n", "LogUpdates=1\nForce=1\n");
  Put(file);
  MakeReadOnly();
  ExpectReadOnlyError([&] { Load(); }, path_);
  EXPECT_EQ(written_key_, "Force");
  EXPECT_EQ(hosts_.size(), 1u);
  EXPECT_EQ(settings_.dns_server, "dns");
  EXPECT_TRUE(settings_.log_updates);
  EXPECT_TRUE(settings_.force);
  EXPECT_EQ(Get(), file);
}

// A dry run loads what the run with writes would load, holds back exactly
// the writes that run makes, and leaves the file as it is.
TEST_F(SettingsTest, DryRunLoadsTheSameAndWritesNothing) {
  struct Case {
    const char* name;
    std::string file;               // "" for no file at all
    std::vector<std::string> held;  // "+section key=value" when added, " ..." when replaced
  };
  // The held writes are listed in loading order. In the forced case Force already exists, so its
  // reset is a replacement, while the other keys are additions.
  const Case cases[] = {
      {"first run", "",
       {"+Dyndns UpdateUrl=" + std::string(kDefaultUpdateUrl), "+Hosts Passwd=", "+Hosts Count=0",
        "+Hosts Host0=" + std::string(kPlaceholderHostName), "+Network MyIPUrl=",
        "+Network DNSServer=", "+Misc LogUpdates=0", "+Misc Force=0"}},
      {"older file, forced", "[Hosts]\nCount=1\nHost0=h\nPass0=p\n[Misc]\nForce=1\n",
       {"+Dyndns UpdateUrl=" + std::string(kDefaultUpdateUrl), "+Hosts Passwd=",
        "+Network MyIPUrl=", "+Network DNSServer=", "+Misc LogUpdates=0", " Misc Force=0"}},
      {"complete", CompleteFile("Count=1\nHost0=h\n"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes what the previous case's real load left, so that the "first run" state means no file
    // at all; a missing file is no error for remove().
    fs::remove(path_);
    if (!c.file.empty()) Put(c.file);
    UpdateSettings dry_settings;
    HostEntries dry_hosts;
    std::vector<platform::RecordedWrite> held;
    LoadSettings(path_, dry_settings, dry_hosts, nullptr, &held);
    // A dry run must not even create the file.
    EXPECT_EQ(fs::exists(path_), !c.file.empty());
    if (!c.file.empty()) {
      EXPECT_EQ(Get(), c.file);
    }
    std::vector<std::string> held_text;
    for (const platform::RecordedWrite& write : held) {
      held_text.push_back((write.replaces_value ? " " : "+") + write.section + " " + write.key +
                          "=" + write.value);
    }
    EXPECT_EQ(held_text, c.held);

    // The real load has to come second: it fills in keys and clears Force, so a dry run after it
    // would see a different file.
    settings_ = UpdateSettings{};
    Load();
    EXPECT_EQ(EntriesOf(dry_hosts), EntriesOf(hosts_));
    EXPECT_EQ(dry_settings.update_url, settings_.update_url);
    EXPECT_EQ(dry_settings.public_address_url, settings_.public_address_url);
    EXPECT_EQ(dry_settings.dns_server, settings_.dns_server);
    EXPECT_EQ(dry_settings.log_updates, settings_.log_updates);
    EXPECT_EQ(dry_settings.force, settings_.force);
  }
}

TEST_F(SettingsTest, DryRunRaisesWhereTheWriteWouldFail) {
  const std::string file = CompleteFile("Count=1\nHost0=h\n", "LogUpdates=1\nForce=1\n");
  Put(file);
  MakeReadOnly();
  std::vector<platform::RecordedWrite> held;
  ExpectReadOnlyError([&] { LoadSettings(path_, settings_, hosts_, &written_key_, &held); },
                      path_);
  EXPECT_EQ(written_key_, "Force");
  EXPECT_TRUE(settings_.force);
  // Still empty because a write is added to the list only after the INI file has accepted it, and
  // here that step raises.
  EXPECT_TRUE(held.empty());
  EXPECT_EQ(Get(), file);
}

}  // namespace
}  // namespace velmor
