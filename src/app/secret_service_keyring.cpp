/*
 * Implements Keyring over libsecret's blocking calls. Each operation builds a fresh Session that
 * connects to the service and searches items by their "service" and "account" attributes. The
 * Session owns a CallDeadline whose watcher thread cancels the shared GCancellable once the limit
 * passes, turning a stalled call into a timeout error. GObject and SecretValue results sit in
 * unique_ptrs with unref deleters, so early returns release them. Locked items are never unlocked:
 * get and set use the first unlocked match, and remove refuses when any match is locked.
 */
#include "app/secret_service_keyring.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <libsecret/secret.h>

#include "base/utf8.hpp"

namespace ombrel::app {
namespace {

// Lets unique_ptr drop the GObject reference on every return path.
struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct SecretValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

// Cancels the call's GCancellable once the time limit has passed; libsecret's blocking
// calls then return G_IO_ERROR_CANCELLED.
class CallDeadline {
 public:
  explicit CallDeadline(std::chrono::milliseconds limit)
      : limit_(limit), cancellable_(g_cancellable_new()), watcher_([this] { watch(); }) {}
  // done_ is set under the lock before notifying, so the watcher's predicate sees it even if the
  // watcher has not started waiting yet. The join finishes the thread before the members it uses,
  // cancellable_ among them, are destroyed.
  ~CallDeadline() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    finished_.notify_all();
    watcher_.join();
  }
  CallDeadline(const CallDeadline&) = delete;
  CallDeadline& operator=(const CallDeadline&) = delete;

  GCancellable* cancellable() const { return cancellable_.get(); }

  // The failure text of a GError raised during the call.
  std::string failure(GError* error) const {
    // The message is copied before g_error_free, which releases it. The function takes ownership
    // of `error`, so callers must not free it again.
    std::string text = error->message;
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_error_free(error);
    if (cancelled) {
      return "no answer from the Secret Service within " + std::to_string(limit_.count()) + " ms";
    }
    return text;
  }

 private:
  void watch() {
    std::unique_lock lock(mutex_);
    // With a predicate, wait_for returns true when done_ is set within the limit, so a call that
    // finishes in time is never cancelled. Only a real timeout reaches the cancel.
    if (finished_.wait_for(lock, limit_, [this] { return done_; })) return;
    g_cancellable_cancel(cancellable_.get());
  }

  const std::chrono::milliseconds limit_;
  GObjectPtr<GCancellable> cancellable_;
  std::mutex mutex_;
  std::condition_variable finished_;
  bool done_ = false;
  std::thread watcher_;  // last: starts once the members it uses exist
};

// Attribute table of one item: {"service": ..., "account": ...}. The strings are borrowed.
struct Attributes {
  // The table's keys and values point into literals and into the item's strings, and it has no
  // free functions. Nothing is freed with it, and the KeyringItem must outlive the Attributes.
  explicit Attributes(const KeyringItem& item) : table(g_hash_table_new(g_str_hash, g_str_equal)) {
    g_hash_table_insert(table, const_cast<char*>("service"),
                        const_cast<char*>(item.service.c_str()));
    g_hash_table_insert(table, const_cast<char*>("account"),
                        const_cast<char*>(item.account.c_str()));
  }
  ~Attributes() { g_hash_table_unref(table); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  GHashTable* table;
};

constexpr std::string_view kLockedText = "the keyring holding the item is locked";

// One call's connection to the service and the items that match an address. Items of a
// locked collection are found but not unlocked: unlocking would show a prompt.
class Session {
 public:
  explicit Session(std::chrono::milliseconds limit) : deadline_(limit) {}

  Result<void> connect() {
    GError* error = nullptr;
    service_.reset(secret_service_get_sync(SECRET_SERVICE_NONE, deadline_.cancellable(), &error));
    if (!service_) return unexpected(deadline_.failure(error));
    return {};
  }

  Result<std::vector<GObjectPtr<SecretItem>>> search(const KeyringItem& item, bool load_secrets) {
    Attributes attributes(item);
    GError* error = nullptr;
    // SECRET_SEARCH_ALL returns every match, locked ones included, not just the first. Secrets are
    // loaded only when get asks for them.
    const auto flags = static_cast<SecretSearchFlags>(
        SECRET_SEARCH_ALL | (load_secrets ? SECRET_SEARCH_LOAD_SECRETS : SECRET_SEARCH_NONE));
    // No schema: items stored by other tools carry only the two attributes.
    GList* found = secret_service_search_sync(service_.get(), nullptr, attributes.table, flags,
                                              deadline_.cancellable(), &error);
    // The error is tested rather than the list, because no match yields a null list without an
    // error.
    if (error != nullptr) return unexpected(deadline_.failure(error));
    std::vector<GObjectPtr<SecretItem>> items;
    for (GList* node = found; node != nullptr; node = node->next) {
      // Each listed SecretItem reference is adopted by a GObjectPtr, so g_list_free afterwards
      // frees only the list nodes.
      items.emplace_back(static_cast<SecretItem*>(node->data));
    }
    g_list_free(found);
    return items;
  }

  SecretService* service() const { return service_.get(); }
  const CallDeadline& deadline() const { return deadline_; }

 private:
  CallDeadline deadline_;
  GObjectPtr<SecretService> service_;
};

// Returns a pointer borrowed from the vector, valid while it lives, or null when every match is
// locked.
SecretItem* first_unlocked(const std::vector<GObjectPtr<SecretItem>>& items) {
  for (const auto& item : items) {
    if (!secret_item_get_locked(item.get())) return item.get();
  }
  return nullptr;
}

class SecretServiceKeyring final : public Keyring {
 public:
  explicit SecretServiceKeyring(std::chrono::milliseconds limit) : limit_(limit) {}

  Result<std::optional<std::string>> get(const KeyringItem& item) override {
    Session session(limit_);
    if (auto connected = session.connect(); !connected) return unexpected(connected.error());
    auto items = session.search(item, true);
    if (!items) return unexpected(std::move(items).error());
    // No match is an answer (nullopt); matches that are all locked are an error.
    if (items->empty()) return std::optional<std::string>();
    SecretItem* readable = first_unlocked(*items);
    if (readable == nullptr) return unexpected(std::string(kLockedText));
    SecretValuePtr value(secret_item_get_secret(readable));
    if (!value)
      return unexpected(std::string("the Secret Service returned no secret for the item"));
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    // Built with the length secret_value_get reported, so the whole value is kept, and only then
    // checked as UTF-8.
    std::string secret(bytes, length);
    if (!is_valid_utf8(secret))
      return unexpected(std::string("the stored secret is not UTF-8 text"));
    return std::optional<std::string>(std::move(secret));
  }

  Result<void> set(const KeyringItem& item, std::string_view secret) override {
    Session session(limit_);
    if (auto connected = session.connect(); !connected) return connected;
    auto items = session.search(item, false);
    if (!items) return unexpected(std::move(items).error());
    // Created before the branch because both the in-place update and the new-item store use it.
    SecretValuePtr value(
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    GError* error = nullptr;
    // An existing item is updated where it lies, so that no second copy appears in another
    // collection.
    if (!items->empty()) {
      SecretItem* writable = first_unlocked(*items);
      if (writable == nullptr) return unexpected(std::string(kLockedText));
      if (!secret_item_set_secret_sync(writable, value.get(), session.deadline().cancellable(),
                                       &error)) {
        return unexpected(session.deadline().failure(error));
      }
      return {};
    }
    // The default collection is resolved first, so a missing or locked default keyring gets its
    // own message before anything is stored.
    GObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
        session.service(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
        session.deadline().cancellable(), &error));
    // Both checks are needed: a failed call sets an error, while a missing alias yields null with
    // no error.
    if (error != nullptr) return unexpected(session.deadline().failure(error));
    if (!collection) return unexpected(std::string("the Secret Service has no default keyring"));
    if (secret_collection_get_locked(collection.get())) {
      return unexpected(std::string("the default keyring is locked"));
    }
    Attributes attributes(item);
    // For service "sync" and account "backup" the label is "sync/backup".
    const std::string label = item.service + "/" + item.account;
    if (!secret_service_store_sync(session.service(), nullptr, attributes.table,
                                   SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(),
                                   session.deadline().cancellable(), &error)) {
      return unexpected(session.deadline().failure(error));
    }
    return {};
  }

  Result<bool> remove(const KeyringItem& item) override {
    Session session(limit_);
    if (auto connected = session.connect(); !connected) return unexpected(connected.error());
    auto items = session.search(item, false);
    if (!items) return unexpected(std::move(items).error());
    if (items->empty()) return false;
    // Every match is checked for a lock before any is deleted, so a locked match leaves all of
    // them in place.
    for (const auto& found : *items) {
      if (secret_item_get_locked(found.get())) return unexpected(std::string(kLockedText));
    }
    for (const auto& found : *items) {
      GError* error = nullptr;
      // Deletion stops at the first failure; items already deleted stay deleted.
      if (!secret_item_delete_sync(found.get(), session.deadline().cancellable(), &error)) {
        return unexpected(session.deadline().failure(error));
      }
    }
    return true;
  }

 private:
  const std::chrono::milliseconds limit_;
};

}  // namespace

std::shared_ptr<Keyring> make_secret_service_keyring(std::chrono::milliseconds time_limit) {
  return std::make_shared<SecretServiceKeyring>(time_limit);
}

}  // namespace ombrel::app
