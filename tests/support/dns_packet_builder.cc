#include "support/dns_packet_builder.h"

#include <map>

namespace test_support {

namespace {

void AppendU16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value & 0xFF));
}

void AppendU32(std::vector<uint8_t>& out, uint32_t value) {
  AppendU16(out, static_cast<uint16_t>(value >> 16));
  AppendU16(out, static_cast<uint16_t>(value & 0xFFFF));
}

// "" and "." are the root; one trailing dot is dropped.
std::vector<std::string> SplitLabels(std::string_view name) {
  std::vector<std::string> labels;
  if (name.ends_with('.')) name.remove_suffix(1);
  if (name.empty()) return labels;
  size_t start = 0;
  for (;;) {
    size_t dot = name.find('.', start);
    labels.emplace_back(name.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) return labels;
    start = dot + 1;
  }
}

void AppendLabel(std::vector<uint8_t>& out, const std::string& label) {
  out.push_back(static_cast<uint8_t>(label.size()));
  out.insert(out.end(), label.begin(), label.end());
}

// Writes names, remembering where every suffix went for compression.
class NameWriter {
 public:
  NameWriter(std::vector<uint8_t>& out, bool compress) : out_(out), compress_(compress) {}

  void Write(const std::vector<std::string>& labels) {
    for (size_t i = 0; i < labels.size(); ++i) {
      std::vector<uint8_t> suffix = SuffixKey(labels, i);
      auto known = offsets_.find(suffix);
      if (compress_ && known != offsets_.end()) {
        AppendU16(out_, static_cast<uint16_t>(0xC000 | known->second));
        return;
      }
      if (out_.size() < 0x4000) offsets_.emplace(std::move(suffix), out_.size());
      AppendLabel(out_, labels[i]);
    }
    out_.push_back(0);
  }

 private:
  static std::vector<uint8_t> SuffixKey(const std::vector<std::string>& labels, size_t from) {
    std::vector<uint8_t> key;
    for (size_t i = from; i < labels.size(); ++i) AppendLabel(key, labels[i]);
    return key;
  }

  std::vector<uint8_t>& out_;
  bool compress_;
  std::map<std::vector<uint8_t>, size_t> offsets_;
};

}  // namespace

DnsRr ARecord(std::string name, std::vector<uint8_t> address) {
  return {std::move(name), 1, 1, 300, std::move(address)};
}

DnsRr AaaaRecord(std::string name, std::vector<uint8_t> address) {
  return {std::move(name), 28, 1, 300, std::move(address)};
}

DnsRr CnameRecord(std::string name, std::string_view target) {
  return {std::move(name), 5, 1, 300, EncodeDnsName(target)};
}

DnsRr NsRecord(std::string zone, std::string_view server) {
  return {std::move(zone), 2, 1, 300, EncodeDnsName(server)};
}

DnsRr SoaRecord(std::string zone) {
  std::vector<uint8_t> data = EncodeDnsName("ns1." + zone);
  std::vector<uint8_t> mailbox = EncodeDnsName("hostmaster." + zone);
  data.insert(data.end(), mailbox.begin(), mailbox.end());
  for (uint32_t value : {2024010101u, 7200u, 3600u, 1209600u, 300u}) AppendU32(data, value);
  return {std::move(zone), 6, 1, 300, std::move(data)};
}

std::vector<uint8_t> EncodeDnsName(std::string_view name) {
  std::vector<uint8_t> out;
  for (const std::string& label : SplitLabels(name)) AppendLabel(out, label);
  out.push_back(0);
  return out;
}

DnsPacketBuilder DnsPacketBuilder::ReplyTo(std::span<const uint8_t> query) {
  DnsPacketBuilder builder;
  if (query.size() < 12) return builder;
  builder.id_ = static_cast<uint16_t>((query[0] << 8) | query[1]);
  QuestionEntry question{{}, 1, 1};
  size_t pos = 12;
  while (pos < query.size() && query[pos] != 0 && pos + 1 + query[pos] <= query.size()) {
    question.labels.emplace_back(query.begin() + pos + 1, query.begin() + pos + 1 + query[pos]);
    pos += 1 + query[pos];
  }
  pos += 1;
  if (pos + 4 <= query.size()) {
    question.type = static_cast<uint16_t>((query[pos] << 8) | query[pos + 1]);
    question.record_class = static_cast<uint16_t>((query[pos + 2] << 8) | query[pos + 3]);
  }
  builder.questions_.push_back(std::move(question));
  return builder;
}

DnsPacketBuilder& DnsPacketBuilder::Id(uint16_t id) {
  id_ = id;
  return *this;
}

DnsPacketBuilder& DnsPacketBuilder::Flags(uint16_t flags) {
  flags_ = flags;
  return *this;
}

DnsPacketBuilder& DnsPacketBuilder::Rcode(unsigned rcode) {
  flags_ = static_cast<uint16_t>((flags_ & 0xFFF0) | (rcode & 0x000F));
  return *this;
}

DnsPacketBuilder& DnsPacketBuilder::Question(std::string_view name, uint16_t type,
                                             uint16_t record_class) {
  questions_.push_back({SplitLabels(name), type, record_class});
  return *this;
}

DnsPacketBuilder& DnsPacketBuilder::Answer(DnsRr record) {
  sections_[0].push_back(std::move(record));
  return *this;
}

DnsPacketBuilder& DnsPacketBuilder::Authority(DnsRr record) {
  sections_[1].push_back(std::move(record));
  return *this;
}

DnsPacketBuilder& DnsPacketBuilder::Additional(DnsRr record) {
  sections_[2].push_back(std::move(record));
  return *this;
}

DnsPacketBuilder& DnsPacketBuilder::Compress(bool on) {
  compress_ = on;
  return *this;
}

DnsPacketBuilder& DnsPacketBuilder::Counts(uint16_t questions, uint16_t answers,
                                           uint16_t authority, uint16_t additional) {
  counts_ = {questions, answers, authority, additional};
  return *this;
}

std::vector<uint8_t> DnsPacketBuilder::Build() const {
  std::vector<uint8_t> out;
  AppendU16(out, id_);
  AppendU16(out, flags_);
  std::array<uint16_t, 4> counts = {
      static_cast<uint16_t>(questions_.size()), static_cast<uint16_t>(sections_[0].size()),
      static_cast<uint16_t>(sections_[1].size()), static_cast<uint16_t>(sections_[2].size())};
  for (uint16_t count : counts_.value_or(counts)) AppendU16(out, count);

  NameWriter names(out, compress_);
  for (const QuestionEntry& question : questions_) {
    names.Write(question.labels);
    AppendU16(out, question.type);
    AppendU16(out, question.record_class);
  }
  for (const std::vector<DnsRr>& section : sections_) {
    for (const DnsRr& record : section) {
      names.Write(SplitLabels(record.name));
      AppendU16(out, record.type);
      AppendU16(out, record.record_class);
      AppendU32(out, record.ttl);
      AppendU16(out, static_cast<uint16_t>(record.data.size()));
      out.insert(out.end(), record.data.begin(), record.data.end());
    }
  }
  return out;
}

}  // namespace test_support
