/*
 * Adapts RuleWork to the operation registry, transfer engine and event sink it is given. It holds
 * only references, so all three must outlive the object make_rule_work returns.
 */
#include "sync/rules/rule_work.hpp"

#include "transfers/start_commands.hpp"

namespace ombrel::sync {
namespace {

class EngineRuleWork final : public RuleWork {
 public:
  EngineRuleWork(transfers::OperationRegistry& operations, transfers::TransferEngine& engine,
                 EventSink& events)
      : operations_(operations), engine_(engine), events_(events) {}

  void cancel_operation(const std::string& operation_id) override {
    operations_.cancel(operation_id);
  }

  std::vector<std::string> unfinished_transfers(const std::string& owner) override {
    std::vector<std::string> ids;
    // Entries whose done flag is set are skipped; the rest count when their presentation's task id
    // equals `owner`, which for a rule is "sync-rule:" plus its id.
    for (const auto& [id, entry] : engine_.board.registry.clone_all()) {
      if (entry->done().load()) continue;
      if (entry->presentation.get().task_id == owner) ids.push_back(id);
    }
    return ids;
  }

  Expected<void, AppError> cancel_transfer(const std::string& transfer_id) override {
    auto cancelled = transfers::transfer_cancel_in(engine_, events_, transfer_id);
    // The engine's error text is parsed back into an AppError for the caller.
    if (!cancelled) return unexpected(parse_app_error(cancelled.error()));
    return {};
  }

 private:
  transfers::OperationRegistry& operations_;
  transfers::TransferEngine& engine_;
  EventSink& events_;
};

}  // namespace

std::unique_ptr<RuleWork> make_rule_work(transfers::OperationRegistry& operations,
                                         transfers::TransferEngine& engine, EventSink& events) {
  return std::make_unique<EngineRuleWork>(operations, engine, events);
}

}  // namespace ombrel::sync
