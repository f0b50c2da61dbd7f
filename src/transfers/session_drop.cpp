/*
 * Reacts, for the transfer engine, to a dropped SFTP session. mark_session_dropped flags each
 * unfinished transfer of that session as waiting for a connection, pauses those that are running,
 * publishes each one and persists the journal. host_has_waiting_transfers says whether a host
 * still has such transfers. TransferSessionDropHook forwards the connections layer's two callbacks
 * to these functions.
 */
#include "transfers/session_drop.hpp"

namespace ombrel::transfers {
namespace {

bool runs_on(const TransferEntry& entry, const std::string& session_id) {
  return entry.spec().with([&](const std::optional<TransferSpec>& spec) {
    return spec && spec->session_id == session_id;
  });
}

class TransferSessionDropHook final : public connections::SessionDropHook {
 public:
  explicit TransferSessionDropHook(TransferEngine& engine) : engine_(engine) {}
  std::uint64_t session_dropped(AppHandle& app, const std::string& session_id) override {
    return mark_session_dropped(engine_, app.events(), session_id);
  }
  bool has_waiting_transfers(const std::string& host_id) override {
    return host_has_waiting_transfers(engine_, host_id);
  }

 private:
  TransferEngine& engine_;
};

}  // namespace

std::uint64_t mark_session_dropped(TransferEngine& engine, EventSink& events,
                                   const std::string& session_id) {
  std::uint64_t found = 0;
  // Iterates a clone of the registry, so publishing and flag changes happen outside it.
  for (const auto& [id, entry] : engine.board.registry.clone_all()) {
    if (entry->done().load() || !runs_on(*entry, session_id)) continue;
    ++found;
    // Already paused entries keep their state and are not marked waiting; of the rest, only
    // running entries are also paused.
    if (!entry->paused().load()) {
      entry->waiting_for_connection.store(true);
      if (entry->running.load()) entry->paused().store(true);
    }
    // Every unfinished entry of the session is published, whether or not its flags changed.
    publish_transfer_change(engine.board, events, id, *entry);
  }
  // The result of persist is discarded; the count is returned either way.
  static_cast<void>(engine.journal.persist());
  return found;
}

bool host_has_waiting_transfers(TransferEngine& engine, const std::string& host_id) {
  for (const auto& [id, entry] : engine.board.registry.clone_all()) {
    // Cancelled entries never count, even when they are flagged as waiting.
    if (!entry->waiting_for_connection.load() || entry->cancelled().load()) continue;
    if (entry->presentation.get().host_id == host_id) return true;
  }
  return false;
}

std::shared_ptr<connections::SessionDropHook> make_session_drop_hook(TransferEngine& engine) {
  return std::make_shared<TransferSessionDropHook>(engine);
}

}  // namespace ombrel::transfers
