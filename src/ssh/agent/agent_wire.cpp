/*
 * Parses and builds the byte format of the SSH agent protocol. A WireReader walks a reply with a
 * cursor that only moves forward. Each read returns nullopt rather than running past the end. The
 * kLayouts table tells read_agent_key how many length-prefixed fields follow each known key type.
 * For a certificate, the nonce and the certificate tail are skipped, and the certified plain key
 * blob is rebuilt from the type name and the same field bytes. read_identities_answer runs every
 * key of an agent reply through read_agent_key.
 */
#include "ssh/agent/agent_wire.hpp"

#include <array>
#include <optional>
#include <string_view>

#include "base/digest.hpp"
#include "base/lossy_utf8.hpp"

namespace ombrel::ssh {
namespace {

// A plain key type and the number of length-prefixed fields (strings or mpints) after it.
struct KeyLayout {
  // Matched against the key type string that opens a blob.
  std::string_view plain_type;
  // The certificate type that certifies this plain type; it shares the same key fields.
  std::string_view cert_type;
  // Only the first field's length is checked here; the others may have any length.
  int fields;
  std::optional<std::uint32_t> first_field_size;  // Ed25519 keys are 32 bytes
};

// find_layout scans this table in order and returns the first entry whose plain or certificate
// name equals the type exactly.
constexpr std::array<KeyLayout, 8> kLayouts{{
    {"ssh-rsa", "ssh-rsa-cert-v01@openssh.com", 2, std::nullopt},
    {"ssh-dss", "ssh-dss-cert-v01@openssh.com", 4, std::nullopt},
    {"ecdsa-sha2-nistp256", "ecdsa-sha2-nistp256-cert-v01@openssh.com", 2, std::nullopt},
    {"ecdsa-sha2-nistp384", "ecdsa-sha2-nistp384-cert-v01@openssh.com", 2, std::nullopt},
    {"ecdsa-sha2-nistp521", "ecdsa-sha2-nistp521-cert-v01@openssh.com", 2, std::nullopt},
    {"ssh-ed25519", "ssh-ed25519-cert-v01@openssh.com", 1, 32},
    {"sk-ecdsa-sha2-nistp256@openssh.com", "sk-ecdsa-sha2-nistp256-cert-v01@openssh.com", 3,
     std::nullopt},
    {"sk-ssh-ed25519@openssh.com", "sk-ssh-ed25519-cert-v01@openssh.com", 2, 32},
}};

// Sets `certificate` only when a layout is found; on nullptr it is left untouched.
const KeyLayout* find_layout(std::string_view type, bool& certificate) {
  for (const auto& layout : kLayouts) {
    if (type == layout.plain_type) {
      certificate = false;
      return &layout;
    }
    if (type == layout.cert_type) {
      certificate = true;
      return &layout;
    }
  }
  return nullptr;
}

// pos_ never exceeds data_.size(), because every read checks the remaining length before it
// advances. That is why the `size - pos_` subtractions below cannot wrap.
class WireReader {
 public:
  explicit WireReader(std::span<const std::uint8_t> data) : data_(data) {}

  std::optional<std::uint8_t> byte() {
    if (pos_ + 1 > data_.size()) return std::nullopt;
    return data_[pos_++];
  }
  // Big-endian: the bytes 00 00 01 02 give 258.
  std::optional<std::uint32_t> u32() {
    if (data_.size() - pos_ < 4) return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | data_[pos_++];
    return value;
  }
  std::optional<std::uint64_t> u64() {
    auto high = u32();
    if (!high) return std::nullopt;
    auto low = u32();
    if (!low) return std::nullopt;
    return (std::uint64_t{*high} << 32) | *low;
  }
  // A uint32 length, then that many bytes. The returned span points into the reader's data and
  // does not copy it. A length larger than what is left fails after the four length bytes have
  // already been consumed.
  std::optional<std::span<const std::uint8_t>> string() {
    auto length = u32();
    if (!length || data_.size() - pos_ < *length) return std::nullopt;
    auto out = data_.subspan(pos_, *length);
    pos_ += *length;
    return out;
  }
  std::size_t position() const { return pos_; }
  std::size_t left() const { return data_.size() - pos_; }
  // `from` and `to` are earlier positions of this reader, with from <= to.
  std::span<const std::uint8_t> slice(std::size_t from, std::size_t to) const {
    return data_.subspan(from, to - from);
  }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
};

// Views the same bytes as characters, with no copy and no check; the view lives only as long as
// the bytes.
std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Reads the key fields of `layout`; true when all are present and well sized.
bool skip_key_fields(WireReader& reader, const KeyLayout& layout) {
  for (int i = 0; i < layout.fields; ++i) {
    auto field = reader.string();
    if (!field) return false;
    // For ssh-ed25519, a first field of 31 or 33 bytes fails here.
    if (i == 0 && layout.first_field_size && field->size() != *layout.first_field_size)
      return false;
  }
  return true;
}

// The certificate body after the key fields (RFC-style layout of OpenSSH's PROTOCOL.certkeys).
bool skip_certificate_tail(WireReader& reader) {
  // The fields are read and discarded only to find where the blob ends; none of their values is
  // checked.
  if (!reader.u64() || !reader.u32()) return false;  // serial, type
  for (int i = 0; i < 2; ++i) {                      // key id, valid principals
    if (!reader.string()) return false;
  }
  if (!reader.u64() || !reader.u64()) return false;  // valid after, valid before
  for (int i = 0; i < 5; ++i) {  // critical options, extensions, reserved, signature key, signature
    if (!reader.string()) return false;
  }
  return true;
}

}  // namespace

// 0x01020304 appends 01 02 03 04.
void put_u32(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void put_string(Bytes& out, std::span<const std::uint8_t> value) {
  put_u32(out, static_cast<std::uint32_t>(value.size()));
  out.insert(out.end(), value.begin(), value.end());
}

// A body of 3 bytes becomes 00 00 00 03 followed by those 3 bytes.
Bytes frame_agent_message(std::span<const std::uint8_t> body) {
  Bytes out;
  put_string(out, body);
  return out;
}

// key.blob keeps the whole input, certificate bytes included. public_key_blob gets the plain key
// used for fingerprints.
Result<AgentKey> read_agent_key(std::span<const std::uint8_t> blob) {
  WireReader reader(blob);
  auto type = reader.string();
  if (!type) return unexpected(std::string("key blob without a key type"));
  AgentKey key;
  key.algorithm = std::string(as_text(*type));
  key.blob.assign(blob.begin(), blob.end());
  bool certificate = false;
  const KeyLayout* layout = find_layout(key.algorithm, certificate);
  // An unknown type is accepted without looking at its fields or checking for trailing bytes.
  if (layout == nullptr) {
    key.public_key_blob = key.blob;
    return key;
  }
  const std::string malformed = "malformed " + key.algorithm + " key blob";
  if (!certificate) {
    // Leftover bytes after the expected fields make a plain key malformed.
    if (!skip_key_fields(reader, *layout) || reader.left() != 0) return unexpected(malformed);
    key.public_key_blob = key.blob;
    return key;
  }
  key.certificate = true;
  // Certificates carry a nonce string before the key fields, so it must be skipped first.
  if (!reader.string()) return unexpected(malformed);  // nonce
  const std::size_t fields_start = reader.position();
  if (!skip_key_fields(reader, *layout)) return unexpected(malformed);
  // These are the raw key field bytes, length prefixes included, so they can be copied verbatim
  // after the plain type.
  const auto fields = reader.slice(fields_start, reader.position());
  if (!skip_certificate_tail(reader) || reader.left() != 0) return unexpected(malformed);
  // The certified key is the plain type followed by the same fields.
  put_string(key.public_key_blob, as_bytes(layout->plain_type));
  // For an ssh-ed25519 certificate, the result is string("ssh-ed25519") followed by the 36 bytes
  // of the 32-byte key string.
  key.public_key_blob.insert(key.public_key_blob.end(), fields.begin(), fields.end());
  return key;
}

// The body starts with a message type byte, then a uint32 count, then for each identity a key blob
// string and a comment string.
Result<std::vector<AgentIdentity>> read_identities_answer(std::span<const std::uint8_t> body) {
  WireReader reader(body);
  auto type = reader.byte();
  if (!type) return unexpected(std::string("empty agent reply"));
  if (*type == kAgentFailure) return unexpected(std::string("the agent refused the request"));
  if (*type != kAgentIdentitiesAnswer) {
    return unexpected("unexpected agent reply of type " + std::to_string(*type));
  }
  // With 40 bytes left, at most 5 identities can be claimed. This also caps the reserve below.
  auto count = reader.u32();
  // Every identity takes at least two length fields, which bounds a lying count.
  if (!count || *count > reader.left() / 8)
    return unexpected(std::string("malformed identities answer"));
  std::vector<AgentIdentity> identities;
  identities.reserve(*count);
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto blob = reader.string();
    // When the blob is missing, comment is nullopt as well, so the single check below covers both
    // failures.
    auto comment = blob ? reader.string() : std::nullopt;
    if (!comment) return unexpected(std::string("malformed identities answer"));
    // One bad key fails the whole answer, with that key's error text.
    auto key = read_agent_key(*blob);
    if (!key) return unexpected(key.error());
    identities.push_back(AgentIdentity{std::move(*key), decode_utf8_lossy(as_text(*comment))});
  }
  // Trailing bytes after the counted identities make the answer malformed.
  if (reader.left() != 0) return unexpected(std::string("malformed identities answer"));
  return identities;
}

// The blob's bytes are passed as a string_view of the same length, with no copy.
std::string sha256_fingerprint(std::span<const std::uint8_t> public_key_blob) {
  return sha256_fingerprint_text(std::string_view(
      reinterpret_cast<const char*>(public_key_blob.data()), public_key_blob.size()));
}

}  // namespace ombrel::ssh
