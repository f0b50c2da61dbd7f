#include "base/json_linear_dom.hpp"

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ombrel {
namespace {

using Members = Json::object_t::Container;

// Where a key already sits in its object. Small objects are scanned; the index is built
// only once an object outgrows the scan.
class KeyIndex {
 public:
  static constexpr std::size_t kScanLimit = 32;

  // The position of `key` in `members`, or members.size() when it is new.
  std::size_t find(const Members& members, const std::string& key) {
    if (!index_) {
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (members[i].first == key) return i;
      }
      return members.size();
    }
    auto it = index_->find(key);
    return it == index_->end() ? members.size() : it->second;
  }

  void added(const Members& members) {
    if (index_) {
      index_->emplace(members.back().first, members.size() - 1);
    } else if (members.size() > kScanLimit) {
      index_ = std::make_unique<std::unordered_map<std::string, std::size_t>>();
      index_->reserve(members.size() * 2);
      for (std::size_t i = 0; i < members.size(); ++i) index_->emplace(members[i].first, i);
    }
  }

 private:
  std::unique_ptr<std::unordered_map<std::string, std::size_t>> index_;
};

class LinearDomBuilder final : public nlohmann::json_sax<Json> {
 public:
  explicit LinearDomBuilder(Json& root) : root_(root) {}

  bool null() override { return place(nullptr); }
  bool boolean(bool value) override { return place(value); }
  bool number_integer(number_integer_t value) override { return place(value); }
  bool number_unsigned(number_unsigned_t value) override { return place(value); }
  bool number_float(number_float_t value, const string_t&) override { return place(value); }
  bool string(string_t& value) override { return place(std::move(value)); }
  bool binary(binary_t& value) override { return place(Json::binary(std::move(value))); }

  bool start_object(std::size_t) override {
    open_.push_back(place_container(Json::object()));
    indexes_.emplace_back();
    return true;
  }
  bool key(string_t& name) override {
    auto& members = static_cast<Members&>(open_.back()->get_ref<Json::object_t&>());
    KeyIndex& index = indexes_.back();
    const std::size_t at = index.find(members, name);
    if (at < members.size()) {
      member_slot_ = &members[at].second;
      return true;
    }
    members.emplace_back(std::move(name), nullptr);
    index.added(members);
    member_slot_ = &members.back().second;
    return true;
  }
  bool end_object() override {
    open_.pop_back();
    indexes_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    open_.push_back(place_container(Json::array()));
    return true;
  }
  bool end_array() override {
    open_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // Puts a value where the grammar says it goes: the root, the end of the open array, or
  // the slot of the key just read. Pointers into an open container stay valid because
  // nothing is added to it while one of its children is open.
  Json* place_container(Json value) {
    Json* slot = slot_for_next();
    *slot = std::move(value);
    return slot;
  }
  template <class V>
  bool place(V&& value) {
    *slot_for_next() = Json(std::forward<V>(value));
    return true;
  }
  Json* slot_for_next() {
    if (open_.empty()) return &root_;
    Json* top = open_.back();
    if (top->is_array()) {
      auto& items = top->get_ref<Json::array_t&>();
      items.emplace_back();
      return &items.back();
    }
    return member_slot_;
  }

  Json& root_;
  std::vector<Json*> open_;
  std::vector<KeyIndex> indexes_;
  Json* member_slot_ = nullptr;
};

}  // namespace

std::optional<Json> parse_json_linear(std::string_view text) {
  Json document;
  LinearDomBuilder builder(document);
  if (!Json::sax_parse(text, &builder)) return std::nullopt;
  return document;
}

}  // namespace ombrel
