#pragma once

// The answers to a folder transfer's conflict question. Both commands store the decisions
// in the transfer's spec (and so in the journal) and in its decision slot, and wake the
// waiting worker; a download's renames become free local names first.

#include <cstdint>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "transfers/transfer_engine.hpp"

namespace ombrel::transfers {

// With a request number the answer must be for the question being asked now.
asio::awaitable<Result<void>> apply_conflict_decisions(TransferEngine& engine,
                                                       std::string transfer_id,
                                                       std::optional<std::uint64_t> request,
                                                       ConflictDecisions decisions);

asio::awaitable<Result<void>> transfer_resolve_conflicts_in(TransferEngine& engine,
                                                            std::string transfer_id,
                                                            std::uint64_t request,
                                                            ConflictDecisions decisions);

asio::awaitable<Result<void>> sftp_download_dir_set_conflicts_in(TransferEngine& engine,
                                                                 std::string transfer_id,
                                                                 ConflictDecisions decisions);

asio::awaitable<Result<void>> transfer_resolve_conflicts(std::string transfer_id,
                                                         std::uint64_t request,
                                                         ConflictDecisions decisions);
asio::awaitable<Result<void>> sftp_download_dir_set_conflicts(std::string transfer_id,
                                                              ConflictDecisions decisions);

}  // namespace ombrel::transfers
